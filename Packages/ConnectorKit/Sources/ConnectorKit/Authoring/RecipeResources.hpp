// RecipeResources: the library's resource files (the recipe schema, the sample recipe, the
// authoring prompt and response schema), compiled into the library and read by name.
#pragma once

#include <QByteArray>
#include <QString>

namespace ConnectorKit::RecipeResources {

// The bytes of the resource `name` ("recipe.schema.json", "recipes/rentvine.json",
// "authoring/prompt.md", "authoring/response.schema.json"); throws ConnectorError::invalid
// "Resource not found: " + name for any other name.
QByteArray data(const QString &name);
QByteArray recipeSchema();
QByteArray rentvine();

} // namespace ConnectorKit::RecipeResources
