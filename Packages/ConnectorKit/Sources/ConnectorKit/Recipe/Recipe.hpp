// Recipe: one connector recipe as read from its JSON file — where the API lives, how requests are
// authenticated, and per capability the GET steps and field mappings — plus the mapping transforms.
#pragma once

#include "ConnectorKit/JSON/JSONValue.hpp"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace ConnectorKit {

struct MappingTransform
{
    enum class Kind { join, lowercase, phone, trim, first };
    Kind type = Kind::first;
    std::optional<QString> separator;

    [[nodiscard]] JSONValue::Array apply(const JSONValue::Array &values) const;
    // What `apply` makes of a single scalar value with this text: the text of its one result.
    [[nodiscard]] QString applyToText(const QString &text) const;
    // Digits only, with "+1" for ten digits, "+" for eleven starting with 1 or a text that began
    // with "+"; otherwise the digits alone.
    static QString phone(const QString &text);
    friend bool operator==(const MappingTransform &, const MappingTransform &) = default;
};

struct FieldMapping
{
    QString path;
    QList<MappingTransform> transforms;
    bool verified = false;
    friend bool operator==(const FieldMapping &, const FieldMapping &) = default;
};

struct Pagination
{
    enum class Style { none, headers, pageParam, cursor, linkHeader };
    Style style = Style::none;
    qint64 maxPages = 1;
    std::optional<QString> totalHeader, pageHeader, pageParam, sizeParam;
    std::optional<qint64> size, start;
    std::optional<QString> cursorParam, nextPath;
    friend bool operator==(const Pagination &, const Pagination &) = default;
};

struct RecipeStep
{
    QString id;
    QString method;
    QString path;
    std::map<QString, QString> query;
    Pagination pagination;
    QString items;
    std::optional<QString> filter;
    bool requestVerified = false;
    std::map<QString, FieldMapping> map;
    friend bool operator==(const RecipeStep &, const RecipeStep &) = default;
};

struct CapabilityRecipe
{
    QList<RecipeStep> steps;
    friend bool operator==(const CapabilityRecipe &, const CapabilityRecipe &) = default;
};

struct Authentication
{
    enum class Kind { basic, bearer, apiKeyHeader, apiKeyQuery };
    Kind type = Kind::bearer;
    std::optional<QString> name;
    QString keySlot;
    std::optional<QString> secretSlot;
    friend bool operator==(const Authentication &, const Authentication &) = default;
};

struct Recipe
{
    qint64 recipeFormat = 1;
    qint64 capabilitySchema = 1;
    QString vendor;
    QString version;
    QString docsURL;
    QString baseURL;
    QStringList variables;
    Authentication auth;
    std::map<QString, CapabilityRecipe> capabilities;
    QStringList notes;

    // Reads a recipe document: the recipe schema check first, then every record (all keys
    // required unless optional; a step's method is read first and must be exactly "GET").
    static Recipe fromJson(const JSONValue &document);
    static Recipe read(const QByteArray &bytes);
    [[nodiscard]] JSONValue toJson() const;
    friend bool operator==(const Recipe &, const Recipe &) = default;
};

QString toWord(MappingTransform::Kind kind);
QString toWord(Pagination::Style style);
QString toWord(Authentication::Kind kind);

} // namespace ConnectorKit
