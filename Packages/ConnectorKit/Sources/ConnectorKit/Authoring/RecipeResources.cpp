#include "ConnectorKit/Authoring/RecipeResources.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"

#include <map>

namespace ConnectorKit::RecipeResources {

namespace Embedded {
// Defined in the source CMake generates from the Resources folder.
const std::map<QString, QByteArray> &all();
} // namespace Embedded

QByteArray data(const QString &name)
{
    const auto &table = Embedded::all();
    const auto it = table.find(name);
    if (it == table.end())
        throw ConnectorError::invalid(QStringLiteral("Resource not found: ") + name);
    return it->second;
}

QByteArray recipeSchema()
{
    return data(QStringLiteral("recipe.schema.json"));
}

QByteArray rentvine()
{
    return data(QStringLiteral("recipes/rentvine.json"));
}

} // namespace ConnectorKit::RecipeResources
