// The runner's mapping strategy for parties, the bulk of what a connector lists. What it buys over
// the generic mapping: each party is made straight from the item (RecordMapper::mapParty) rather
// than through a canonical object decoded again; each field's path is looked up through a hint
// kept across the items, which share one shape; and when the id mapping reads the path duplicates
// are told by, each item's id text is kept as its duplicate key, so the runner does not read the
// items again to find duplicates.
#pragma once

#include "ConnectorKit/Runtime/RecordMapping.hpp"

namespace ConnectorKit {

class PartyMapping
{
public:
    void start(const RecordMapper::Plan &plan, const RecipeStep &step)
    {
        m_keysMapped = mapsDuplicateKeys(plan, step);
        m_hints.clear();
        m_hints.resize(plan.size());
    }
    void map(const JSONValue &item, const RecordMapper::Plan &plan, Capability capability, QList<Party> &into)
    {
        std::optional<QString> key;
        into.append(RecordMapper::mapParty(item, plan, capability, key, &m_hints));
        if (m_keysMapped)
            keys.push_back(std::move(key));
    }
    std::vector<std::optional<QString>> keys;

    // Whether the id text `plan` gives a record of `step` is its duplicate key: the id mapping
    // reads the path duplicates are told by, reaching one value, with no transforms.
    static bool mapsDuplicateKeys(const RecordMapper::Plan &plan, const RecipeStep &step);

private:
    bool m_keysMapped = false;
    std::vector<JSONPath::Hint> m_hints;
};

} // namespace ConnectorKit
