// How the runner makes records of the items of a capability's last step, page by page as they
// arrive: the strategy a capability call hands the generic runner. This one maps each item
// through its canonical object (RecordMapper::map); a record type that is listed in bulk may have
// a strategy of its own (PartyMapping).
#pragma once

#include "ConnectorKit/Recipe/Recipe.hpp"
#include "ConnectorKit/Runtime/RecordMapper.hpp"

#include <optional>
#include <vector>

namespace ConnectorKit {

template <typename Record> class RecordMapping
{
public:
    // The call's plan is compiled for `step`, the step whose items are mapped.
    void start(const RecordMapper::Plan &, const RecipeStep &) {}
    void map(const JSONValue &item, const RecordMapper::Plan &plan, Capability capability, QList<Record> &into)
    {
        into.append(RecordMapper::map<Record>(item, plan, capability));
    }
    // Each mapped item's duplicate key (its id text as duplicates are told), in item order, when
    // the strategy reads them while mapping; empty otherwise. The runner takes them out.
    std::vector<std::optional<QString>> keys;
};

} // namespace ConnectorKit
