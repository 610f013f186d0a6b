// Every validation rule's message, and the report.
#include "ConnectorTestSupport.hpp"

#include "ConnectorKit/Validation/RecipeValidator.hpp"

#include <functional>

namespace RecipeValidatorTestsFile {
namespace {

using namespace ConnectorKit;
using ConnectorTest::errorOf;

// Returns a reference into the recipe, so that an edit can assign through it. The capability must
// still exist and have a step, otherwise the lookup fails before any rule is tested.
RecipeStep &placesStep(Recipe &r)
{
    return r.capabilities.at("listPlaces").steps.first();
}
// The second of the "owners" steps. It is the one that can use an earlier result:
// "{steps.lookup.$[0].id}" is accepted here, while a reference to itself is refused.
RecipeStep &ownerStep(Recipe &r)
{
    return r.capabilities.at("owners").steps[1];
}
// A mapping that is already marked verified and has no transforms, so that only its path or its
// key can break a rule.
FieldMapping mapping(const char *path)
{
    return FieldMapping{QString::fromLatin1(path), {}, true};
}

TEST(RecipeValidator, FixtureIsValid)
{
    // The baseline for the table below: each row edits this recipe, so if it were invalid by
    // itself the rows would report the wrong error.
    EXPECT_NO_THROW(RecipeValidator::validate(ConnectorTest::fixtureRecipe()));
}

// Rows without an error mark where a rule ends: maxPages 1000 passes while 0 and 1001 fail, and a
// step id may repeat in another capability but not within its own.
TEST(RecipeValidator, EveryRule)
{
    using Edit = std::function<void(Recipe &)>;
    const struct
    {
        const char *name;
        // Runs on a recipe of its own and may change anything in it, including adding
        // capabilities.
        Edit edit;
        const char *error; // nullptr: passes
    } cases[] = {
        {"format 2",
         [](Recipe &r) {
             // Two things are wrong on purpose. The expected message shows that the version is
             // checked before the docs URL.
             r.recipeFormat = 2;
             r.docsURL = "x";
         },
         "Unsupported schema version"},
        {"schema 2", [](Recipe &r) { r.capabilitySchema = 2; }, "Unsupported schema version"},
        {"docs http", [](Recipe &r) { r.docsURL = "http://docs.example.com"; }, "Invalid docs URL"},
        {"docs HTTPS", [](Recipe &r) { r.docsURL = "HTTPS://docs.example.com"; }, "Invalid docs URL"},
        {"docs text", [](Recipe &r) { r.docsURL = "see the manual"; }, "Invalid docs URL"},
        {"docs no host", [](Recipe &r) { r.docsURL = "https://"; }, "Invalid docs URL"},
        {"duplicate var",
         [](Recipe &r) {
             r.variables = {"site", "site"};
         },
         "Duplicate variables"},
        {"var case",
         [](Recipe &r) {
             // Variable names are compared with case, so these two are distinct.
             r.variables = {"site", "Site"};
         },
         nullptr},
        {"base http", [](Recipe &r) { r.baseURL = "http://{site}.example.com/api/"; }, "Invalid HTTPS base URL"},
        {"basic no slot",
         [](Recipe &r) {
             // The members are set by position: kind, key name, slot, and last the secret slot
             // that basic auth needs. Reordering the struct would silently change what these rows
             // test.
             r.auth = {Authentication::Kind::basic, {}, "k", {}};
         },
         "Basic auth needs a secret slot"},
        {"basic empty slot",
         [](Recipe &r) {
             // A slot that is present but empty counts as missing.
             r.auth = {Authentication::Kind::basic, {}, "k", ""};
         },
         "Basic auth needs a secret slot"},
        {"header ok",
         [](Recipe &r) {
             r.auth = {Authentication::Kind::apiKeyHeader, "X-Api-Key", "k", {}};
         },
         nullptr},
        {"header Host",
         [](Recipe &r) {
             r.auth = {Authentication::Kind::apiKeyHeader, "Host", "k", {}};
         },
         "Reserved auth header"},
        {"header COOKIE",
         [](Recipe &r) {
             // Header names do not depend on case in HTTP, so the reserved list must match in
             // capitals too.
             r.auth = {Authentication::Kind::apiKeyHeader, "COOKIE", "k", {}};
         },
         "Reserved auth header"},
        {"header TE",
         [](Recipe &r) {
             r.auth = {Authentication::Kind::apiKeyHeader, "Transfer-Encoding", "k", {}};
         },
         "Reserved auth header"},
        {"header spaces",
         [](Recipe &r) {
             // A header name cannot contain spaces in HTTP. The message differs from the one for
             // reserved names.
             r.auth = {Authentication::Kind::apiKeyHeader, "X Api Key", "k", {}};
         },
         "Invalid auth key name"},
        {"header no name",
         [](Recipe &r) {
             // An absent name gets the same message as a malformed one.
             r.auth = {Authentication::Kind::apiKeyHeader, {}, "k", {}};
         },
         "Invalid auth key name"},
        {"query host",
         [](Recipe &r) {
             // The reserved names apply to headers only; as a query parameter "host" is allowed.
             r.auth = {Authentication::Kind::apiKeyQuery, "host", "k", {}};
         },
         nullptr},
        {"unknown capability", [](Recipe &r) { r.capabilities["listUnits"] = r.capabilities.at("listPlaces"); },
         "Unknown or empty capability"},
        {"empty capability", [](Recipe &r) { r.capabilities.at("owners").steps.clear(); },
         "Unknown or empty capability"},
        {"method", [](Recipe &r) { placesStep(r).method = "get"; }, "Invalid step"},
        {"same id", [](Recipe &r) { ownerStep(r).id = "lookup"; }, "Invalid step"},
        {"same id elsewhere", [](Recipe &r) { placesStep(r).id = "lookup"; }, nullptr},
        {"unsafe path", [](Recipe &r) { placesStep(r).path = "/properties"; }, "Unsafe relative path"},
        {"write path", [](Recipe &r) { placesStep(r).path = "properties/delete"; }, "Write path forbidden"},
        {"declared var", [](Recipe &r) { placesStep(r).query["s"] = "{vars.site}"; }, nullptr},
        {"unknown var", [](Recipe &r) { placesStep(r).query["s"] = "{vars.other}"; }, "Unknown variable"},
        {"bare name", [](Recipe &r) { placesStep(r).query["s"] = "{site}"; }, "Invalid template reference"},
        {"input", [](Recipe &r) { placesStep(r).query["s"] = "{input.address}"; }, nullptr},
        {"input 3", [](Recipe &r) { placesStep(r).query["s"] = "{input.address.line1}"; }, "Invalid input reference"},
        {"env", [](Recipe &r) { placesStep(r).query["s"] = "{env.HOME}"; }, "Unknown template reference"},
        {"malformed", [](Recipe &r) { placesStep(r).query["s"] = "{a"; }, "Malformed template"},
        {"steps 2", [](Recipe &r) { ownerStep(r).query["s"] = "{steps.lookup}"; },
         "Step reference must point backwards"},
        {"self", [](Recipe &r) { ownerStep(r).query["s"] = "{steps.owner.$.id}"; },
         "Step reference must point backwards"},
        {"forward", [](Recipe &r) { placesStep(r).query["s"] = "{steps.places.$.id}"; },
         "Step reference must point backwards"},
        {"backwards", [](Recipe &r) { ownerStep(r).query["s"] = "{steps.lookup.$[0].id}"; }, nullptr},
        {"bad step path", [](Recipe &r) { ownerStep(r).query["s"] = "{steps.lookup.data.id}"; },
         "JSONPath must start with $"},
        {"items", [](Recipe &r) { placesStep(r).items = "data"; }, "JSONPath must start with $"},
        {"filter", [](Recipe &r) { placesStep(r).filter = "$[?(@.name == '{input.name}')]"; }, nullptr},
        {"filter bad", [](Recipe &r) { placesStep(r).filter = "$[?(@.name == 5)]"; }, "Unsupported JSONPath syntax"},
        {"noncanonical", [](Recipe &r) { placesStep(r).map["name"] = mapping("$.name"); },
         "Noncanonical mapping: name"},
        {"noncanonical early step",
         [](Recipe &r) { r.capabilities.at("owners").steps[0].map["address.line1"] = mapping("$.x"); },
         "Noncanonical mapping: address.line1"},
        {"mapping path", [](Recipe &r) { placesStep(r).map["unitInfo"] = mapping("unit"); },
         "JSONPath must start with $"},
        {"maxPages 0", [](Recipe &r) { placesStep(r).pagination.maxPages = 0; }, "Invalid page limit"},
        {"maxPages 1001", [](Recipe &r) { placesStep(r).pagination.maxPages = 1001; }, "Invalid page limit"},
        {"maxPages 1000", [](Recipe &r) { placesStep(r).pagination.maxPages = 1000; }, nullptr},
        {"size 10001", [](Recipe &r) { placesStep(r).pagination.size = 10001; }, "Missing page parameters"},
        {"start -1", [](Recipe &r) { placesStep(r).pagination.start = -1; }, "Missing page parameters"},
        {"no sizeParam", [](Recipe &r) { placesStep(r).pagination.sizeParam.reset(); }, "Missing page parameters"},
        {"headers no total", [](Recipe &r) { placesStep(r).pagination.style = Pagination::Style::headers; },
         "Missing total header"},
        {"headers total",
         [](Recipe &r) {
             // The style alone is refused in the row above, and naming the total header is all it
             // takes to pass. The other page settings stay as the fixture has them.
             placesStep(r).pagination.style = Pagination::Style::headers;
             placesStep(r).pagination.totalHeader = "X-Total";
         },
         nullptr},
        {"cursor no next",
         [](Recipe &r) {
             // The last two places are the cursor parameter and the path to the next cursor. Only
             // the first of them is given, and both are required.
             placesStep(r).pagination = {Pagination::Style::cursor, 5, {}, {}, {}, {}, {}, {}, "cursor", {}};
         },
         "Missing cursor parameters"},
        {"cursor bad next",
         [](Recipe &r) {
             // Now the path is present, so the check moves on to its syntax, and "meta.next" lacks
             // the leading $.
             placesStep(r).pagination = {Pagination::Style::cursor, 5, {}, {}, {}, {}, {}, {}, "cursor", "meta.next"};
         },
         "JSONPath must start with $"},
        {"link header",
         [](Recipe &r) {
             // This style passes with all the parameter places left empty, unlike the page and
             // cursor styles.
             placesStep(r).pagination = {Pagination::Style::linkHeader, 5, {}, {}, {}, {}, {}, {}, {}, {}};
         },
         nullptr},
        {"no id", [](Recipe &r) { ownerStep(r).map.erase("id"); }, "Missing id mapping"},
        {"no address", [](Recipe &r) { placesStep(r).map.erase("address.line1"); }, "Missing address mapping"},
        {"full address",
         [](Recipe &r) {
             // Removing address.line1 alone is an error, as the row above shows; address.full
             // satisfies the rule in its place.
             placesStep(r).map.erase("address.line1");
             placesStep(r).map["address.full"] = mapping("$.a");
         },
         nullptr},
        {"no name", [](Recipe &r) { ownerStep(r).map.erase("name"); }, "Missing name mapping"},
        {"work orders id only",
         [](Recipe &r) {
             // The fixture has no such capability, so one is built. It passes with an id alone,
             // needing neither an address nor a name.
             CapabilityRecipe c;
             // Copying a valid step keeps the request and paging parts in order, so only the
             // replaced map is under test.
             RecipeStep s = placesStep(r);
             s.map = {{"id", mapping("$.id")}};
             c.steps = {s};
             r.capabilities["openWorkOrders"] = c;
         },
         nullptr},
        {"vendors without name",
         [](Recipe &r) {
             CapabilityRecipe c;
             RecipeStep s = placesStep(r);
             // Phones do not make up for the missing name, which vendors need besides the id.
             s.map = {{"id", mapping("$.id")}, {"phones", mapping("$.p")}};
             c.steps = {s};
             r.capabilities["vendors"] = c;
         },
         "Missing name mapping"},
    };
    for (const auto &c : cases) {
        // Read afresh for each row, so that one edit cannot carry over into the next.
        Recipe recipe = ConnectorTest::fixtureRecipe();
        c.edit(recipe);
        // errorOf gives this placeholder when nothing was thrown, which lets passing and failing
        // rows share one comparison.
        const QString expected = c.error ? QString::fromLatin1(c.error) : QStringLiteral("<no error>");
        EXPECT_EQ(errorOf([&] { RecipeValidator::validate(recipe); }), expected) << c.name;
    }
}

TEST(RecipeValidator, Report)
{
    // Given bytes, validate returns a report instead of throwing; even text that is not JSON ends
    // up as a single entry in errors.
    const ValidationReport broken = RecipeValidator::validate(QByteArray("not json"));
    EXPECT_FALSE(broken.isValid());
    EXPECT_EQ(broken.errors.size(), 1);
    EXPECT_TRUE(broken.warnings.isEmpty());

    Recipe recipe = ConnectorTest::fixtureRecipe();
    // Renaming this step means that the reference in the next one must follow, otherwise
    // validation would fail with "Step reference must point backwards".
    recipe.capabilities.at("owners").steps[0].id = "z1";
    recipe.capabilities.at("owners").steps[1].path = "owners/{steps.z1.$[0].ownerId}";
    // "b" runs second but sorts before "z1", which makes sorted output differ from step order.
    recipe.capabilities.at("owners").steps[1].id = "b";
    recipe.capabilities.at("owners").steps[1].requestVerified = false;
    placesStep(recipe).requestVerified = false;
    // The first toJson gives a JSON value and the second its bytes, so the edited recipe also
    // passes through the reader.
    const ValidationReport report = RecipeValidator::validate(recipe.toJson().toJson());
    // Unverified requests only produce warnings and leave the recipe valid.
    EXPECT_TRUE(report.isValid()) << report.errors.join(" ").toStdString();
    // The entries are in text order, with owners.b ahead of owners.z1 although it runs later. The
    // test does not touch the flag of z1, so that warning comes from the fixture.
    EXPECT_EQ(report.warnings, (QStringList{"listPlaces.places: request not verified", "owners.b: request not verified",
                                            "owners.z1: request not verified"}));
    // No mapping was edited, so these two are unverified in the fixture itself. Entries read
    // capability, step id, field, and they use the new id "b".
    EXPECT_EQ(report.unverifiedMappings, (QStringList{"listPlaces.places.address.unit", "owners.b.name"}));
}

TEST(RecipeValidator, DecodeChecksTheRulesToo)
{
    // The edited text still has the right shape and types, so the failure can only come from the
    // rules that decode applies after reading. If the replacement found nothing to change, no
    // error would arise and the expectation would fail.
    QByteArray text = ConnectorTest::fixture("recipe.json");
    text.replace("\"recipeFormat\": 1", "\"recipeFormat\": 2");
    EXPECT_EQ(errorOf([&] { RecipeValidator::decode(text); }), QStringLiteral("Unsupported schema version"));
}

} // namespace
} // namespace RecipeValidatorTestsFile
