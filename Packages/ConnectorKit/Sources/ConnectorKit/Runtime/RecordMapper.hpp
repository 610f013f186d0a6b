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
    // Where a party takes the field, told once per plan rather than by comparing names per item:
    // `general` for fields that reach the record other than by name ("raw" replaces the item,
    // "amount" can fail the record, "address." nests), `none` for fields a party has no place for.
    enum class PartyField { none, id, name, emails, phones, role, general };

    QString field;
    JSONPath path;
    QList<MappingTransform> transforms;
    PartyField partyField = PartyField::none;
};
using Plan = std::vector<CompiledMapping>;
Plan compile(const std::map<QString, FieldMapping> &mappings, const TextMap &variables, const TextMap &input,
             const StepValues &steps);
// Whether two plans of one mapping reach every field by the same path (their transforms come from
// the mapping alone).
bool samePaths(const Plan &a, const Plan &b);

// Each mapping's path evaluated against `item`, flattened one level and transformed.
Fields fields(const JSONValue &item, const Plan &plan);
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

// Parties, the bulk of what a connector lists, are mapped straight into the record rather than
// through a canonical object that is then decoded again.
template <> Party map<Party>(const JSONValue &item, const Plan &plan, Capability capability);
// `map<Party>`, also giving in `idText` what the plan's id mapping makes of the one scalar value
// its path reaches in `item` (its text, transformed), or none when the path branches or reaches
// no scalar. Set before the record can fail. `hints`, when given, holds one lookup hint per
// mapping of the plan, kept by the caller across the items of a listing.
Party mapParty(const JSONValue &item, const Plan &plan, Capability capability, std::optional<QString> &idText,
               std::vector<JSONPath::Hint> *hints = nullptr);

} // namespace ConnectorKit::RecordMapper
