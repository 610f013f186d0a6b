// Template references and rendering.
#include "ConnectorTestSupport.hpp"

#include "ConnectorKit/JSON/Template.hpp"

namespace TemplateTestsFile {
namespace {

using namespace ConnectorKit;
using ConnectorTest::errorOf;

// Every test here renders against the same fixed values, so a template's result depends only on
// its text and the two flags. The flags go straight to Template::render: encode percent-encodes
// inserted values, literal rejects a value holding a quote.
QString render(const QString &text, bool encode = false, bool literal = false)
{
    const TextMap vars{{"region", "us"}};
    const TextMap input{{"id", "7"},         {"quote", "it's"},        {"spaced", "a b/c"}, {"cafe", "café"},
                        {"safe", "x-y_z~1"}, {"nested", "{input.id}"}, {"percent", "100%"}};
    // "owner" has one element, so $[0] and $[*] both select a single id, 42. "two" has two, so
    // $[*] selects 1 and 2 and can't be reduced to one scalar.
    const StepValues steps{{"owner", JSONValue::parse(R"([{"id": 42, "obj": {}, "nul": null}])")},
                           {"two", JSONValue::parse(R"([{"id": 1}, {"id": 2}])")}};
    return Template::render(text, vars, input, steps, encode, literal);
}

TEST(Template, References)
{
    EXPECT_TRUE(Template::references("plain/text").isEmpty());
    // References come back in text order with repeats kept, without the braces.
    EXPECT_EQ(Template::references("{vars.region}/items/{vars.region}"), (QStringList{"vars.region", "vars.region"}));
    // Extraction checks only the braces. "{a b}" is accepted here and fails later, in render, as
    // unresolved.
    EXPECT_EQ(Template::references("{a b}"), QStringList{"a b"});
    // In turn: an empty reference, a nested brace, a close without an open and an open without a
    // close.
    for (const char *bad : {"{}", "{a{b}}", "a}", "{a"})
        EXPECT_EQ(errorOf([&] { Template::references(bad); }), QStringLiteral("Malformed template")) << bad;
}

TEST(Template, Renders)
{
    EXPECT_EQ(render("plain"), QStringLiteral("plain"));
    EXPECT_EQ(render("{vars.region}/items/{vars.region}"), QStringLiteral("us/items/us"));
    EXPECT_EQ(render("{steps.owner.$[0].id}"), QStringLiteral("42"));
    EXPECT_EQ(render("{steps.owner.$[*].id}"), QStringLiteral("42"));
    EXPECT_EQ(render("{input.quote}"), QStringLiteral("it's"));
    // The slash becomes %2F, so a value can't add a segment to the path it is inserted into.
    EXPECT_EQ(render("{input.spaced}", true), QStringLiteral("a%20b%2Fc"));
    EXPECT_EQ(render("{input.safe}", true), QStringLiteral("x-y_z~1"));
    // The accented letter passes through unencoded, unlike the emoji in the pathEncode test below.
    EXPECT_EQ(render("{input.cafe}", true), QStringLiteral("café"));
    EXPECT_EQ(render("{input.percent}", true), QStringLiteral("100%25"));
}

TEST(Template, RendersInOnePass)
{
    // A value that spells a reference is text, never expanded again.
    EXPECT_EQ(render("{input.nested}/{input.id}"), QStringLiteral("{input.id}/7"));
}

TEST(Template, Failures)
{
    // Null and an object fail differently: "nul" is found but is no scalar, while "obj" counts as
    // unresolved. The quote row uses the same input that renders unchanged in the test above; only
    // the literal flag makes it fail.
    const struct
    {
        const char *text;
        bool literal;
        const char *error;
    } cases[] = {
        {"{a b}", false, "Unresolved template reference"},
        {"{steps.owner}", false, "Unresolved template reference"},
        {"{input.a.b}", false, "Unresolved template reference"},
        {"{input.missing}", false, "Unresolved template reference"},
        {"{env.HOME}", false, "Unresolved template reference"},
        {"{steps.unknown.$.id}", false, "Unresolved template reference"},
        {"{steps.two.$[*].id}", false, "Step reference must resolve one scalar"},
        {"{steps.owner.$[0].nul}", false, "Step reference must resolve one scalar"},
        {"{steps.owner.$[0].obj}", false, "Unresolved template reference"},
        {"{steps.owner.data.id}", false, "JSONPath must start with $"},
        {"{input.quote}", true, "Unsafe filter literal"},
        {"{}", false, "Malformed template"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorOf([&] { render(c.text, false, c.literal); }), QString::fromLatin1(c.error)) << c.text;
}

TEST(Template, PathEncodingOfInvalidTextIsEmpty)
{
    // 0xD800 is half of a surrogate pair. Alone it has no valid UTF-8 form, so the result is an
    // empty string rather than a partial encoding.
    EXPECT_EQ(Template::pathEncode(QString(QChar(0xD800))), QString());
    // One character outside the basic plane is two QChars but four UTF-8 bytes, each escaped.
    EXPECT_EQ(Template::pathEncode(QStringLiteral("😀")), QStringLiteral("%F0%9F%98%80"));
}

} // namespace
} // namespace TemplateTestsFile
