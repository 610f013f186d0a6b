// SchemaValidator: the small JSON Schema subset our recipe and authoring schemas use; reports the
// first violation as "Schema violation at " and the path of the offending value.
#pragma once

#include "ConnectorKit/JSON/JSONValue.hpp"

#include <QString>

namespace ConnectorKit::SchemaValidator {

// Checks `value` (found at `path`) against `schema`; `root` is the document "$ref" points into.
void check(const JSONValue &value, const JSONValue &schema, const JSONValue &root, const QString &path);
// Checks a whole document: root = schema, path "$".
void validate(const JSONValue &value, const JSONValue &schema);

} // namespace ConnectorKit::SchemaValidator
