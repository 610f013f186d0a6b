// The contract for a model that writes recipes: the prompt it is given, the schema its answer
// follows, and the checks an answer passes (every unverified mapping explained).
#pragma once

#include "ConnectorKit/Recipe/Recipe.hpp"
#include "ConnectorKit/Schema/Canonical.hpp"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace ConnectorKit {

struct UnverifiedMapping
{
    QString capability;
    QString field;
    QString reason;
    static UnverifiedMapping fromJson(const JSONValue &json);
    [[nodiscard]] JSONValue toJson() const;
    friend bool operator==(const UnverifiedMapping &, const UnverifiedMapping &) = default;
};

struct AuthoringResponse
{
    Recipe recipe;
    QList<UnverifiedMapping> unverifiedMappings;
    QStringList questions;

    // JSON, the response schema, the recipe reader, every recipe rule, then the explanations.
    static AuthoringResponse decode(const QByteArray &bytes);
    static AuthoringResponse fromJson(const JSONValue &json);
    [[nodiscard]] JSONValue toJson() const;
};

namespace RecipeAuthoringSpec {
QByteArray responseSchema();
// The prompt resource, "\nRequest data:\n" and one line of compact JSON.
QString prompt(const QString &vendor, const QString &docsURL, const QList<Capability> &capabilities);
} // namespace RecipeAuthoringSpec

} // namespace ConnectorKit
