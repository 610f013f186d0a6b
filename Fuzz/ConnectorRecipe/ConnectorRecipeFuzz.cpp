// Fuzzes the recipe reader and validator: any bytes give a report; a recipe that decodes must
// survive writing and decoding again unchanged.
#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/Validation/RecipeValidator.hpp"

#include <cstdint>
#include <cstdlib>

using namespace ConnectorKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ValidationReport report = RecipeValidator::validate(bytes);
    if (report.isValid()) {
        const Recipe recipe = RecipeValidator::decode(bytes);
        const Recipe again = RecipeValidator::decode(recipe.toJson().toJson());
        if (!(again == recipe))
            abort();
    }
    return 0;
}
