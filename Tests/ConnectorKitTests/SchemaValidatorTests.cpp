// The schema subset, violations with their paths, and the shipped schemas themselves.
#include "ConnectorTestSupport.hpp"

#include "ConnectorKit/Authoring/RecipeResources.hpp"
#include "ConnectorKit/Validation/SchemaValidator.hpp"

namespace SchemaValidatorTestsFile {
namespace {

using namespace ConnectorKit;
using ConnectorTest::errorOf;

// Both texts are parsed inside the lambda, so a parse error goes through errorOf as well. A
// passing value comes back as the "<no error>" text, which lets every row of the table below be
// compared as one string.
QString check(const char *value, const char *schema)
{
    return errorOf(
        [&] { SchemaValidator::validate(JSONValue::parse(QByteArray(value)), JSONValue::parse(QByteArray(schema))); });
}

TEST(SchemaValidator, ViolationsAndTheirPaths)
{
    // The first four rows share this schema. A missing "vendor" or an extra key is reported at the
    // object, "$", because no accepted member exists to point at; an empty vendor breaks minLength
    // and is reported at the member, "$.vendor".
    const char *vendor =
        R"({"type": "object", "required": ["vendor"], "properties": {"vendor": {"type": "string", "minLength": 1}}, "additionalProperties": false})";
    // Several rows fix choices that are easy to undo by accident: 2.0 counts as an integer,
    // "items" is ignored for a value that isn't an array, "type": "null" rejects even null, and
    // "const": null sets no constraint. A minItems of "2" rejects a one-element array while 2.5
    // lets it pass. A "$ref" that resolves overrides the "type" beside it, and one that doesn't
    // resolve is a violation.
    const struct
    {
        const char *value;
        const char *schema;
        const char *expected; // nullptr: passes
    } cases[] = {
        {R"({"vendor": "x"})", vendor, nullptr},
        {"{}", vendor, "$"},
        {R"({"vendor": ""})", vendor, "$.vendor"},
        {R"({"vendor": "x", "extra": 1})", vendor, "$"},
        {"[1, 2.0]", R"({"items": {"type": "integer"}})", nullptr},
        {"[1, 2.5]", R"({"items": {"type": "integer"}})", "$[1]"},
        {R"("abc")", R"({"items": {"type": "integer"}})", nullptr},
        {"null", R"({"type": "string"})", "$"},
        {"null", R"({"type": "null"})", "$"},
        {"null", "{}", nullptr},
        {"1", R"({"enum": []})", "$"},
        {"1", R"({"anyOf": []})", "$"},
        {"1", R"({"anyOf": [{"type": "string"}, {"type": "number"}]})", nullptr},
        {"5", R"({"const": null})", nullptr},
        {"5", R"({"const": 6})", "$"},
        {"1", R"({"$ref": "#/definitions/step"})", "$"},
        {"1", R"({"$ref": "other.json#/x"})", "$"},
        {"1", R"({"$ref": "#/definitions/n", "type": "string", "definitions": {"n": {"type": "number"}}})", nullptr},
        {"[1]", R"({"minItems": "2"})", "$"},
        {"[1]", R"({"minItems": 2.5})", nullptr},
        {"[1, 1.0]", R"({"uniqueItems": true})", "$"},
        {R"([{"a": 1}, {"a": 1}])", R"({"uniqueItems": true})", "$"},
        {"5", R"({"minimum": 5, "maximum": 5})", nullptr},
        {"6", R"({"minimum": 5, "maximum": 5})", "$"},
        {"4", R"({"minimum": 5})", "$"},
        {R"({"a": {"b": [0, "x"]}})", R"({"properties": {"a": {"properties": {"b": {"items": {"type": "number"}}}}}})",
         "$.a.b[1]"},
        {R"({"a": 1})", R"({"additionalProperties": {"type": "string"}})", "$.a"},
        {R"({"a": 1})", R"({"required": "a", "minProperties": 2})", "$"},
        {"1", "true", nullptr},
        // A user-perceived character: "e" plus a combining accent counts once.
        {"\"e\u0301\"", R"({"minLength": 2})", "$"},
        // A reference to itself must fail, not recurse for ever.
        {"1", R"({"$ref": "#"})", "$"},
    };
    for (const auto &c : cases) {
        // A row holds only the path; the fixed prefix is added here. For the nested row the full
        // text is "Schema violation at $.a.b[1]", the second element of b inside a.
        const QString expected = c.expected ? QStringLiteral("Schema violation at ") + QLatin1String(c.expected)
                                            : QStringLiteral("<no error>");
        EXPECT_EQ(check(c.value, c.schema), expected) << c.value << " against " << c.schema;
    }
}

TEST(SchemaValidator, ShippedResourcesAreReadable)
{
    // Parsing shows that each file is present and well-formed JSON, not that the recipe satisfies
    // its schema.
    for (const char *name : {"recipe.schema.json", "authoring/response.schema.json", "recipes/rentvine.json"})
        EXPECT_NO_THROW(JSONValue::parse(RecipeResources::data(name))) << name;
    // The prompt is Markdown, so there is nothing to parse; being non-empty is the whole check.
    EXPECT_FALSE(RecipeResources::data("authoring/prompt.md").isEmpty());
    EXPECT_EQ(errorOf([] { RecipeResources::data("missing.json"); }),
              QStringLiteral("Resource not found: missing.json"));
}

} // namespace
} // namespace SchemaValidatorTestsFile
