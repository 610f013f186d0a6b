// RecipeValidator: the static gate every recipe passes before use — versions, URLs, auth settings,
// capability names, GET-only steps, template references, JSONPaths, canonical fields, paging
// parameters and required mappings. Reports the first rule that fails with a fixed sentence.
#pragma once

#include "ConnectorKit/Recipe/Recipe.hpp"

#include <QByteArray>
#include <QStringList>

namespace ConnectorKit {

struct ValidationReport
{
    QStringList errors;
    QStringList warnings;
    QStringList unverifiedMappings;
    [[nodiscard]] bool isValid() const { return errors.isEmpty(); }
};

namespace RecipeValidator {

// Reads (schema, records) and validates; throws the first problem.
Recipe decode(const QByteArray &data);
// Throws ConnectorError::invalid with the first rule that fails.
void validate(const Recipe &recipe);
// Never throws: a failure becomes the report's one error line.
ValidationReport validate(const QByteArray &data);

// "capability.step.field" for every unverified mapping (capabilities by name, steps in order,
// fields by name) and "capability.step: request not verified" for every unverified step, sorted.
QStringList unverifiedMappingLines(const Recipe &recipe);
QStringList unverifiedRequestLines(const Recipe &recipe);

} // namespace RecipeValidator
} // namespace ConnectorKit
