// RecordMapper: turns one item a recipe step returned into one canonical record — the mappings'
// values first, then fixed coercions into a canonical JSON object decoded as the record type.
#pragma once

#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/JSON/JSONPath.hpp"
#include "ConnectorKit/JSON/Template.hpp"
#include "ConnectorKit/Recipe/Recipe.hpp"
#include "ConnectorKit/Schema/Canonical.hpp"

#include <map>
#include <vector>

namespace ConnectorKit::RecordMapper {

using Fields = std::map<QString, JSONValue::Array>;

// The mappings with their paths rendered (JSON-literal mode) and parsed. Rendering reads only the
// variables, the input and the earlier steps, which stay the same for every item of one call, so
// one plan serves all the items of a call.
struct CompiledMapping
{
    QString field;
    JSONPath path;
    QList<MappingTransform> transforms;
};
using Plan = std::vector<CompiledMapping>;
Plan compile(const std::map<QString, FieldMapping> &mappings, const TextMap &variables, const TextMap &input,
             const StepValues &steps);
// Whether two plans of one mapping reach every field by the same path (their transforms come from
// the mapping alone).
bool samePaths(const Plan &a, const Plan &b);

// Each mapping's path evaluated against `item`, flattened one level and transformed.
Fields fields(const JSONValue &item, const Plan &plan);
// One mapping's values in `item`, as `fields` gives them.
JSONValue::Array mappedValues(const JSONValue &item, const CompiledMapping &mapping);
// The text a mapping gives `item` when its path reaches one scalar (the usual mapping: a member
// holding text or a number), transformed; none when the path branches or reaches a list, an
// object, a null or nothing. `hint`, when given, is where the path last found its member.
std::optional<QString> scalarText(const JSONValue &item, const CompiledMapping &mapping,
                                  JSONPath::Hint *hint = nullptr);
// A single-valued field's text: its first value's when that is a scalar.
std::optional<QString> firstText(const JSONValue::Array &values);
// A list field's texts: those of its scalar values.
QStringList texts(const JSONValue::Array &values);
Fields fields(const JSONValue &item, const std::map<QString, FieldMapping> &mappings, const TextMap &variables,
              const TextMap &input, const StepValues &steps);

// The canonical object of `item`: raw, coerced fields, empty lists and the capability's default
// role. Throws "Mapped record lacks id", and "Canonical mapping failed for <capability>" for an
// amount JSON cannot hold (infinite or not a number).
JSONValue canonicalObject(const JSONValue &item, const Fields &fields, Capability capability);

template <typename Record> Record record(const JSONValue &item, const Fields &fields, Capability capability)
{
    const JSONValue object = canonicalObject(item, fields, capability);
    try {
        return Record::fromJson(object);
    } catch (const ConnectorError &) {
        throw ConnectorError::invalid(QStringLiteral("Canonical mapping failed for ") + toWord(capability));
    }
}

// The record of `item` under a compiled plan: the same record, and the same errors, as `record`
// over `fields`.
template <typename Record> Record map(const JSONValue &item, const Plan &plan, Capability capability)
{
    return record<Record>(item, fields(item, plan), capability);
}

} // namespace ConnectorKit::RecordMapper
