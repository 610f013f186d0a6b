// Telling whether a plan's id mapping gives the duplicate key.
#include "ConnectorKit/Runtime/PartyMapping.hpp"

#include <algorithm>

namespace ConnectorKit {

bool PartyMapping::mapsDuplicateKeys(const RecordMapper::Plan &plan, const RecipeStep &step)
{
    const auto mapping = step.map.find(QStringLiteral("id"));
    const auto compiled = std::find_if(plan.cbegin(), plan.cend(), [](const RecordMapper::CompiledMapping &m) {
        return m.field == QLatin1String("id");
    });
    if (mapping == step.map.end() || compiled == plan.cend() || !compiled->transforms.isEmpty() ||
        !compiled->path.isSingle())
        return false;
    try {
        return JSONPath(mapping->second.path).tokens() == compiled->path.tokens();
    } catch (const ConnectorError &) {
        return false;
    }
}

} // namespace ConnectorKit
