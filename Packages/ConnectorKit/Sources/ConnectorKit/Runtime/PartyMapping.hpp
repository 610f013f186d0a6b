// The runner's mapping strategy for parties, the bulk of what a connector lists. What it buys over
// the generic mapping: each party is made straight from the item rather than through a canonical
// object decoded again, with the same record and the same errors; where each mapped field goes in
// a party is told once per plan rather than by comparing names per item; each field's path is
// looked up through a hint kept across the items, which share one shape; and when the id mapping
// reads the path duplicates are told by, each item's id text is kept as its duplicate key, so the
// runner does not read the items again to find duplicates.
#pragma once

#include "ConnectorKit/Runtime/RecordMapping.hpp"

namespace ConnectorKit {

class PartyMapping
{
public:
    void start(const RecordMapper::Plan &plan, const RecipeStep &step);
    void map(const JSONValue &item, const RecordMapper::Plan &plan, Capability capability, QList<Party> &into)
    {
        std::optional<QString> key;
        into.append(party(item, plan, capability, key));
        if (m_keysMapped)
            keys.push_back(std::move(key));
    }
    std::vector<std::optional<QString>> keys;

    // Whether the id text `plan` gives a record of `step` is its duplicate key: the id mapping
    // reads the path duplicates are told by, reaching one value, with no transforms.
    static bool mapsDuplicateKeys(const RecordMapper::Plan &plan, const RecipeStep &step);

private:
    // Where a party takes each field of the plan: `general` for fields that reach the record other
    // than by name ("raw" replaces the item, "amount" can fail the record, "address." nests),
    // `none` for fields a party has no place for.
    enum class Field { none, id, name, emails, phones, role, general };
    static Field fieldOf(const QString &name);
    // The party of `item` (the plan's a started one), also giving in `idText` what the id mapping
    // makes of the one scalar value its path reaches (its text, transformed), or none when the path
    // branches or reaches no scalar. Set before the record can fail.
    Party party(const JSONValue &item, const RecordMapper::Plan &plan, Capability capability,
                std::optional<QString> &idText);

    bool m_keysMapped = false;
    std::vector<Field> m_fields;
    // A field goes by the general way: every item is mapped through its canonical object.
    bool m_general = false;
    std::vector<JSONPath::Hint> m_hints;
};

} // namespace ConnectorKit
