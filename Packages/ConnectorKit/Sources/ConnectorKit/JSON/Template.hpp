// Template: finds the {vars.x}, {input.x} and {steps.id.$path} references of recipe texts and
// renders them, percent-encoding for path segments or refusing text that could leave a quoted
// JSONPath literal.
#pragma once

#include "ConnectorKit/JSON/JSONValue.hpp"

#include <QMap>
#include <QString>
#include <QStringList>

namespace ConnectorKit {

using TextMap = QMap<QString, QString>;
using StepValues = QMap<QString, JSONValue>;

namespace Template {

// Names of every reference in order, repeats included. Throws "Malformed template".
QStringList references(const QString &templateText);

// Fills every reference in one pass over the template: a value that itself looks like a
// reference is never expanded again.
QString render(const QString &templateText, const TextMap &variables, const TextMap &input, const StepValues &steps,
               bool pathEncode, bool jsonLiteral);

// Replaces every reference with `replacement` (used to vet texts before any value is known).
QString replaceReferences(const QString &templateText, const QString &replacement);

// Percent-encodes everything but letters, marks, numbers and "-_~" as upper-case UTF-8 hex;
// text that is not valid Unicode encodes to the empty text.
QString pathEncode(const QString &value);

} // namespace Template
} // namespace ConnectorKit
