// Reading and writing recipes, and the mapping transforms.
#include "ConnectorTestSupport.hpp"

#include "ConnectorKit/Authoring/RecipeResources.hpp"
#include "ConnectorKit/Recipe/Recipe.hpp"

namespace RecipeTestsFile {
namespace {

using namespace ConnectorKit;
using ConnectorTest::errorOf;
using ConnectorTest::fixture;

// The fixture recipe with one edit made by text replacement.
QString readEdited(const char *from, const char *to)
{
    QByteArray text = fixture("recipe.json");
    // If the fixture no longer held this text, the replacement would do nothing and the unedited
    // recipe would be tested.
    EXPECT_TRUE(text.contains(from)) << from;
    // Every occurrence is replaced, so a row must quote enough context to hit only the place it
    // means, with the fixture's exact line breaks and indents.
    text.replace(from, to);
    return errorOf([&] { Recipe::read(text); });
}

TEST(Recipe, ReadsAndWritesTheSameDocument)
{
    const Recipe recipe = ConnectorTest::fixtureRecipe();
    EXPECT_EQ(recipe.capabilities.size(), 2u);
    const RecipeStep &step = recipe.capabilities.at("listPlaces").steps.first();
    // This step leaves out the filter and the pagination start, so both optionals must come back
    // unset rather than as empty or zero values.
    EXPECT_FALSE(step.filter);
    EXPECT_EQ(step.pagination.size, 2);
    EXPECT_FALSE(step.pagination.start);
    EXPECT_EQ(Recipe::fromJson(recipe.toJson()), recipe);
    // An unset optional is left out when written, not written as null.
    EXPECT_FALSE(
        recipe.toJson().member("capabilities").member("listPlaces").member("steps").toArray()[0].has("filter"));
    // The bundled recipe goes through the same reader, so a stricter schema that no longer accepts
    // it fails here.
    EXPECT_NO_THROW(Recipe::read(RecipeResources::rentvine()));
}

TEST(Recipe, ReadingFailures)
{
    const struct
    {
        const char *from;
        const char *to;
        // A missing key is reported at the object that lacks it, a wrong value at the key itself:
        // dropping "query" names steps[0], while maxPages 1.5 names steps[0].pagination.maxPages.
        // A step that has both POST and a numeric path reports the path.
        const char *error;
    } cases[] = {
        {R"("notes": [])", R"("x": [])", "Schema violation at $"},
        {R"("query": {"status": "active"},)", "", "Schema violation at $.capabilities.listPlaces.steps[0]"},
        {R"("requestVerified": true,
          "map": {
            "id")",
         R"("map": {
            "id")",
         "Schema violation at $.capabilities.listPlaces.steps[0]"},
        {R"("transforms": [], "verified": true})", R"("verified": true})",
         "Schema violation at $.capabilities.listPlaces.steps[0].map.id"},
        {R"("method": "GET",
          "path": "properties",)",
         R"("method": "get",
          "path": "properties",)",
         "Only GET is permitted"},
        {R"("method": "GET",
          "path": "properties",)",
         R"("method": "POST",
          "path": 5,)",
         "Schema violation at $.capabilities.listPlaces.steps[0].path"},
        {R"("type": "bearer")", R"("type": "digest")", "Schema violation at $.auth.type"},
        {R"("maxPages": 10)", R"("maxPages": 1.5)",
         "Schema violation at $.capabilities.listPlaces.steps[0].pagination.maxPages"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readEdited(c.from, c.to), QString::fromLatin1(c.error)) << c.to;
    // The method is read before the other keys of its step: schema-valid but POST is named.
    EXPECT_EQ(readEdited(R"("method": "GET",
          "path": "properties/{input.placeID}")",
                         R"("method": "POST",
          "path": "properties/{input.placeID}")"),
              QStringLiteral("Only GET is permitted"));
}

TEST(Recipe, Transforms)
{
    using K = MappingTransform::Kind;
    // Takes and returns JSON text so that input and result can be written as literals. Without a
    // separator, join puts a space between values.
    const auto apply = [](K kind, const char *values, std::optional<QString> separator = {}) {
        return QString::fromUtf8(
            JSONValue::array(MappingTransform{kind, separator}.apply(JSONValue::parse(values).toArray())).toJson());
    };
    EXPECT_EQ(apply(K::join, R"(["12", "Main St", true])"), QStringLiteral(R"(["12 Main St true"])"));
    // A nested list has no text form and is passed over. join still yields one element, the empty
    // string, as it does for an empty list.
    EXPECT_EQ(apply(K::join, R"([[1, 2]])"), QStringLiteral(R"([""])"));
    EXPECT_EQ(apply(K::join, "[]"), QStringLiteral(R"([""])"));
    // The null is dropped before joining, so no doubled separator appears.
    EXPECT_EQ(apply(K::join, R"(["a", null, 2])", QStringLiteral(", ")), QStringLiteral(R"(["a, 2"])"));
    // Numbers turn into text, and the object, which has none, drops out, so the result can be
    // shorter than the input.
    EXPECT_EQ(apply(K::lowercase, R"([5, "ÀB", {}])"), QStringLiteral(R"(["5","àb"])"));
    EXPECT_EQ(apply(K::trim, R"([" a\n", null])"), QStringLiteral(R"(["a"])"));
    EXPECT_EQ(apply(K::phone, R"(["(555) 010-0199", 5550100199])"),
              QStringLiteral(R"(["+15550100199","+15550100199"])"));
    // Unlike join, first gives nothing for an empty list. It picks by position, so a leading null
    // is kept and not skipped.
    EXPECT_EQ(apply(K::first, "[]"), QStringLiteral("[]"));
    EXPECT_EQ(apply(K::first, R"([null, "x"])"), QStringLiteral("[null]"));

    const struct
    {
        const char *in;
        // Ten digits gain +1, eleven digits starting with 1 gain only the +, and a number that
        // already begins with + keeps its country code. Shorter input such as "ext 12" is reduced
        // to its digits with no prefix.
        const char *out;
    } phones[] = {{"(555) 010-0199", "+15550100199"},
                  {"1 555 010 0199", "+15550100199"},
                  {"+44 20 7946 0000", "+442079460000"},
                  {"ext 12", "12"},
                  {"+", "+"},
                  {"", ""}};
    for (const auto &p : phones)
        EXPECT_EQ(MappingTransform::phone(QString::fromUtf8(p.in)), QString::fromUtf8(p.out)) << p.in;
}

} // namespace
} // namespace RecipeTestsFile
