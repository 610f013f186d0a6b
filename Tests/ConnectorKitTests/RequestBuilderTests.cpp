// The safe GET request builder: base URLs, path checks, pinning, building, direct requests and
// descriptions.
#include "ConnectorTestSupport.hpp"

#include "ConnectorKit/Runtime/RequestBuilder.hpp"

#include "TestSupport/TestSupport.hpp"

namespace RequestBuilderTestsFile {
namespace {

using namespace ConnectorKit;
using ConnectorTest::errorOf;
using CorvickTest::runTask;

// Checks how GET requests are made and refused, from the base URL and the relative path to the
// finished request with its query, headers and redacted description. Helpers turn a refusal into
// its message, with "<no error>" standing for success, so most tests are tables of inputs and
// expected texts. Build holds a full set of valid arguments; a test changes the one it cares about
// and then builds. Its secret store also records which slots were asked for, which shows how far a
// build got before it failed.
Recipe recipeWithBase(const QString &base, QStringList variables = {"site"})
{
    Recipe r = ConnectorTest::fixtureRecipe();
    r.baseURL = base;
    r.variables = std::move(variables);
    return r;
}

// The defaults declare and fill one variable, so a test that is only about the URL passes just
// that.
QString baseError(const QString &base, const TextMap &vars = {{"site", "acme"}}, QStringList variables = {"site"})
{
    return errorOf([&] { RequestBuilder::baseURL(recipeWithBase(base, variables), vars); });
}

// The text must be a URL that parses, since the result is dereferenced. A fatal ASSERT cannot be
// used here because it needs a function returning void.
ConnectorURL url(const char *text)
{
    auto u = ConnectorURL::parse(QString::fromUtf8(text));
    EXPECT_TRUE(u) << text;
    return *u;
}

struct Build
{
    Recipe recipe = ConnectorTest::fixtureRecipe();
    // A copy, so a test can edit the step without touching the recipe. It is initialised from the
    // member above it, so the recipe must stay declared first.
    RecipeStep step = recipe.capabilities.at("listPlaces").steps.first();
    TextMap variables{{"site", "acme"}};
    TextMap input;
    StepValues steps;
    TextMap query;
    std::optional<ConnectorURL> next;
    double timeout = 30;
    ConnectorTest::MapSecrets secrets;

    // "example:token" is the slot the fixture recipe's own bearer auth asks for; the two "slot:"
    // entries serve tests that replace the auth.
    Build() { secrets.values = {{"example:token", "tok"}, {"slot:key", "user"}, {"slot:secret", "pass"}}; }
    GetRequest run()
    {
        // The task is run to its end before this returns, so the pointer to the secrets stays
        // valid throughout.
        return runTask(RequestBuilder::build(recipe, step, variables, input, steps, query, next, &secrets, timeout));
    }
    QString error()
    {
        return errorOf([&] { run(); });
    }
};

TEST(RequestBuilder, BaseURL)
{
    EXPECT_EQ(
        RequestBuilder::baseURL(recipeWithBase("https://{site}.example.com/api/"), {{"site", "acme-east"}}).text(),
        QStringLiteral("https://acme-east.example.com/api/"));
    // The template spelling of a variable works in the base URL too.
    EXPECT_EQ(RequestBuilder::baseURL(recipeWithBase("https://{vars.site}.example.com/"), {{"site", "a"}}).text(),
              QStringLiteral("https://a.example.com/"));
    // Port 443 written out is accepted because it is the HTTPS default; 8443 is refused below.
    EXPECT_EQ(baseError("https://h.example.com:443/api/"), QStringLiteral("<no error>"));
    const struct
    {
        const char *base;
        // One message covers every malformed base. A base must end in a slash, spell its scheme in
        // lower case and carry no query, fragment or user info. {region} fails because only "site"
        // is declared.
        const char *error;
    } cases[] = {
        {"https://h.example.com/api", "Invalid HTTPS base URL"},
        {"https://h.example.com", "Invalid HTTPS base URL"},
        {"https://h.example.com:8443/api/", "Invalid HTTPS base URL"},
        {"http://h.example.com/api/", "Invalid HTTPS base URL"},
        {"HTTPS://h.example.com/api/", "Invalid HTTPS base URL"},
        {"https://h.example.com/api/?x=1", "Invalid HTTPS base URL"},
        {"https://h.example.com/api/#x", "Invalid HTTPS base URL"},
        {"https://u:p@h.example.com/api/", "Invalid HTTPS base URL"},
        {"https://h.example.com/a/../b/", "Invalid HTTPS base URL"},
        {"https://h.example.com/a%2541/", "Invalid HTTPS base URL"},
        {"https://h.example.com/{region}/", "Invalid HTTPS base URL"},
        {"https:///api/", "Invalid HTTPS base URL"},
        {"https://h.example.co%m/api/", "Invalid HTTPS base URL"},
        {"https://h_x.example.com/api/", "Invalid HTTPS base URL"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(baseError(c.base), QString::fromLatin1(c.error)) << c.base;
    // The same name declared twice is refused, even though its value is valid.
    EXPECT_EQ(baseError("https://{site}.example.com/", {{"site", "acme"}}, {"site", "site"}),
              QStringLiteral("Duplicate variables"));
    // The value has to stay one host label: "acme.east" would add a label, and "a/b" would end the
    // host early and push the rest into the path.
    for (const char *value : {"acme.east", "", "a/b"})
        EXPECT_EQ(baseError("https://{site}.example.com/", {{"site", value}}),
                  QStringLiteral("Invalid account variable"))
            << value;
    EXPECT_EQ(baseError("https://{site}.example.com/", {}), QStringLiteral("Invalid account variable"));
    // Here the name is at fault, as it starts with a digit; its value is present and valid.
    EXPECT_EQ(baseError("https://{1site}.example.com/", {{"1site", "a"}}, {"1site"}),
              QStringLiteral("Invalid account variable"));
}

TEST(RequestBuilder, ValidatePath)
{
    // Write words are matched whole: "deleted" passes, while "bulk-delete" below fails because a
    // hyphen separates words. Placeholders are allowed in the path.
    for (const char *ok : {"properties/{input.id}/units", "posts", "approvals", "void_reason", "deleted", "a-b/c"})
        EXPECT_EQ(errorOf([&] { RequestBuilder::validatePath(ok); }), QStringLiteral("<no error>")) << ok;
    // Decoded as UTF-8 because one row holds the line separator U+2028. Percent signs are refused
    // too, so a recipe's path cannot arrive already encoded.
    for (const char *bad : {"/properties", "a/../b", "a//b", "a?b", "a#b", "a b", "a%20b", "{x}:8080", "", "a\\b",
                            "a@b", "a\u2028b", "a\tb"})
        EXPECT_EQ(errorOf([&] { RequestBuilder::validatePath(QString::fromUtf8(bad)); }),
                  QStringLiteral("Unsafe relative path"))
            << bad;
    // Letter case does not matter, as "Cancel" shows, and the word may stand in any segment.
    for (const char *bad : {"api/Orders/Cancel", "bulk-delete", "send", "x/{input.id}/update"})
        EXPECT_EQ(errorOf([&] { RequestBuilder::validatePath(bad); }), QStringLiteral("Write path forbidden")) << bad;
}

TEST(RequestBuilder, Pin)
{
    const ConnectorURL base = url("https://api.example.com/v1/");
    // Host case and an explicit default port make no difference. "%2E%2Ex" decodes to "..x", which
    // is an ordinary name and not a parent segment.
    for (const char *ok : {"https://API.Example.com/v1/x", "https://api.example.com:443/v1/x?page=2",
                           "https://api.example.com/v1/a/%2E%2Ex"})
        EXPECT_EQ(errorOf([&] { RequestBuilder::pin(url(ok), base); }), QStringLiteral("<no error>")) << ok;
    // Each row differs from the base in one respect. "/v1" without its slash is outside too, since
    // the base path is "/v1/".
    for (const char *outside :
         {"https://other.example.com/v1/x", "http://api.example.com/v1/x", "https://u@api.example.com/v1/x",
          "https://api.example.com/v1/x#f", "https://api.example.com/v1", "https://api.example.com:8443/v1/x",
          "https://api.example.com/v2/x"})
        EXPECT_EQ(errorOf([&] { RequestBuilder::pin(url(outside), base); }),
                  QStringLiteral("URL outside connector base"))
            << outside;
    // Encoded dots are not folded by the parser; decoded they form a ".." segment.
    for (const char *unsafe : {"https://api.example.com/v1/a%2Fb", "https://api.example.com/v1/100%25",
                               "https://api.example.com/v1/%2e%2e/admin", "https://api.example.com/v1/a%5Cb"})
        EXPECT_EQ(errorOf([&] { RequestBuilder::pin(url(unsafe), base); }), QStringLiteral("Unsafe next URL"))
            << unsafe;
}

TEST(RequestBuilder, BuildsAStepRequest)
{
    Build b;
    // These come from the caller; status=active in the result comes from the step, and the two
    // sets are merged.
    b.query = {{"page", "2"}, {"per_page", "50"}};
    const GetRequest request = b.run();
    EXPECT_EQ(request.url.text(),
              QStringLiteral("https://acme.example.com/api/properties?page=2&per_page=50&status=active"));
    EXPECT_EQ(request.headers.value("Accept"), QStringLiteral("application/json"));
    EXPECT_EQ(request.headers.value("Authorization"), QStringLiteral("Bearer tok"));
    EXPECT_EQ(request.timeout, 30);
    // The description is what gets logged, so it must show the header's name but not the token.
    EXPECT_EQ(request.description(),
              QStringLiteral("GET https://acme.example.com/api/properties?page=2&per_page=50&status=active "
                             "[Accept: application/json, Authorization: <redacted>]"));
}

TEST(RequestBuilder, RenderedPathIsVettedAgain)
{
    const struct
    {
        const char *id;
        // Either the URL of a finished request or the message of a refusal. "units/{input.id}" is
        // a valid template, but with the id "delete" it becomes a write path, so the check has to
        // be repeated on the rendered text. A slash inside a value is refused instead of opening a
        // new segment.
        const char *expected;
    } cases[] = {
        {"7", "https://acme.example.com/api/units/7"},
        {"delete", "Write path forbidden"},
        {"a/b", "Unsafe next URL"},
        {"100%", "Unsafe next URL"},
        {"..", "Unsafe next URL"},
        {"café", "https://acme.example.com/api/units/caf%C3%A9"},
        {"x?y", "Unsafe relative path"},
    };
    for (const auto &c : cases) {
        Build b;
        b.step.path = "units/{input.id}";
        // Without this the step's own query would follow every expected URL.
        b.step.query.clear();
        b.input = {{"id", c.id}};
        const QString result = errorOf([&] {
            const GetRequest r = b.run();
            // Throws the finished URL as an error, so that success and refusal both come back as
            // one text to compare.
            throw ConnectorError::invalid(r.url.text());
        });
        EXPECT_EQ(result, QString::fromLatin1(c.expected)) << c.id;
    }
}

TEST(RequestBuilder, QueryIsSortedEncodedAndMerged)
{
    Build b;
    // Listed out of order to show the sorting. The caller's page=9 replaces the step's page=1.
    b.step.query = {{"limit", "10"}, {"after", "{input.q}"}, {"page", "1"}};
    b.input = {{"q", "a+b&c=d #é"}};
    b.query = {{"page", "9"}};
    const GetRequest r = b.run();
    // "+" is sent as %2B so the server reads a plus, not a space.
    EXPECT_EQ(r.url.query()->toUpper(), QStringLiteral("AFTER=A%2BB%26C%3DD%20%23%C3%A9&LIMIT=10&PAGE=9"));

    Build next;
    next.query = {{"page", "3"}};
    // A next URL brings its own query: neither the step's parameters nor page=3 are added. Its
    // pairs are still sorted, and a bare "flag" gains an equals sign.
    next.next = url("https://acme.example.com/api/properties?z=1&b=2&flag");
    EXPECT_EQ(next.run().url.query(), QStringLiteral("b=2&flag=&z=1"));

    Build empty;
    empty.step.query.clear();
    // With no parameters the query is absent, so the URL does not end in a stray question mark.
    EXPECT_FALSE(empty.run().url.query());
}

TEST(RequestBuilder, Authentication)
{
    {
        Build b;
        b.recipe.auth = {Authentication::Kind::apiKeyQuery, QStringLiteral("api_key"), QStringLiteral("slot:key"), {}};
        const GetRequest r = b.run();
        EXPECT_TRUE(r.url.query()->contains(QLatin1String("api_key=user")));
        EXPECT_TRUE(r.description().contains(QLatin1String("api_key=<redacted>")));
        // The secret is part of the URL here, so redaction has to reach the query as well as the
        // headers.
        EXPECT_FALSE(r.description().contains(QLatin1String("user")));
    }
    {
        Build b;
        b.recipe.auth = {
            Authentication::Kind::apiKeyHeader, QStringLiteral("X-Api-Key"), QStringLiteral("slot:key"), {}};
        const GetRequest r = b.run();
        EXPECT_EQ(r.headers.value("X-Api-Key"), QStringLiteral("user"));
        EXPECT_TRUE(r.description().contains(QLatin1String("X-Api-Key: <redacted>")));
    }
    {
        Build b;
        // Basic auth joins the two secrets with a colon and encodes them in Base64, so it needs
        // both slots.
        b.recipe.auth = {Authentication::Kind::basic, {}, QStringLiteral("slot:key"), QStringLiteral("slot:secret")};
        EXPECT_EQ(b.run().headers.value("Authorization"), QStringLiteral("Basic dXNlcjpwYXNz"));
        EXPECT_EQ(b.secrets.asked, (QStringList{"slot:key", "slot:secret"}));
    }
    {
        Build b;
        b.recipe.auth = {Authentication::Kind::basic, {}, QStringLiteral("slot:key"), {}};
        EXPECT_EQ(b.error(), QStringLiteral("Missing secret slot"));
        // The key was fetched before the missing second slot was noticed.
        EXPECT_EQ(b.secrets.asked, QStringList{"slot:key"});
    }
    // Framing and hop-by-hop names are refused for an API-key header, in any letter case.
    for (const char *name : {"Cookie", "Host", "connection", "Content-Length", "Transfer-Encoding", "TE", "Upgrade",
                             "Expect", "Proxy-Authorization", "X Api", "a:b"}) {
        Build b;
        b.recipe.auth = {Authentication::Kind::apiKeyHeader, QString::fromLatin1(name), QStringLiteral("slot:key"), {}};
        EXPECT_EQ(b.error(), QStringLiteral("Invalid auth header")) << name;
    }
    {
        Build b;
        b.recipe.auth = {Authentication::Kind::apiKeyQuery, {}, QStringLiteral("slot:key"), {}};
        EXPECT_EQ(b.error(), QStringLiteral("Missing auth query name"));
    }
    {
        Build b;
        b.secrets.values.remove("example:token");
        // The store's failure reaches the caller with a message that does not name the slot.
        EXPECT_EQ(b.error(), QStringLiteral("<other: Connector secret unavailable>"));
    }
}

TEST(RequestBuilder, SecretsWithControlCharacters)
{
    const struct
    {
        Authentication::Kind kind;
        // The literals are split after the hex escapes because "\x01b" would be read as one longer
        // escape.
        const char *secret;
        // Bearer and API-key headers carry the secret as it is, so a control character could break
        // the header. Basic encodes it in Base64 and a query key is percent-encoded, so a newline
        // does no harm there.
        bool refused;
    } cases[] = {
        {Authentication::Kind::bearer, "a\nb", true},
        {Authentication::Kind::bearer,
         "a\x01"
         "b",
         true},
        {Authentication::Kind::bearer,
         "a\x7f"
         "b",
         true},
        {Authentication::Kind::apiKeyHeader, "a\rb", true},
        {Authentication::Kind::apiKeyHeader, "a\tb", true},
        {Authentication::Kind::basic, "a\nb", false},
        {Authentication::Kind::apiKeyQuery, "a\nb", false},
        {Authentication::Kind::bearer, "plain", false},
    };
    for (const auto &c : cases) {
        Build b;
        b.recipe.auth = {c.kind, QStringLiteral("X-Key"), QStringLiteral("slot:key"), QStringLiteral("slot:secret")};
        b.secrets.values["slot:key"] = QString::fromLatin1(c.secret);
        EXPECT_EQ(b.error() == QStringLiteral("Invalid header value"), c.refused) << c.secret;
    }
}

TEST(RequestBuilder, TimeoutMustBeFinitePositive)
{
    // NaN is listed because it compares false with everything, so a test for "zero or less" alone
    // would let it through.
    for (const double timeout : {0.0, -1.0, double(INFINITY), double(NAN)}) {
        Build b;
        b.timeout = timeout;
        EXPECT_EQ(b.error(), QStringLiteral("Invalid request")) << timeout;
        // The token had already been asked for, so the timeout is checked after the secret is
        // fetched.
        EXPECT_EQ(b.secrets.asked, QStringList{"example:token"});
    }
}

TEST(RequestBuilder, Direct)
{
    // A direct request has no recipe or base: the caller gives the whole URL and the headers. The
    // query is kept as written.
    const GetRequest r = RequestBuilder::direct("https://slack.example.com/api/auth.test?x=1",
                                                {{"Authorization", "Bearer t"}, {"token", "t"}}, 10);
    EXPECT_EQ(r.url.text(), QStringLiteral("https://slack.example.com/api/auth.test?x=1"));
    // Headers named Authorization and token are both hidden, and so is an access_token in the
    // query below, while x=1 stays readable.
    EXPECT_EQ(r.description(),
              QStringLiteral(
                  "GET https://slack.example.com/api/auth.test?x=1 [Authorization: <redacted>, token: <redacted>]"));
    EXPECT_EQ(RequestBuilder::direct("https://h.example.com/a?access_token=s", {}, 1).description(),
              QStringLiteral("GET https://h.example.com/a?access_token=<redacted> []"));
    // Each row breaks one rule and leaves the rest valid, and all share one message.
    const struct
    {
        const char *url;
        const char *header;
        const char *value;
        double timeout;
    } bad[] = {
        {"http://h.example.com/", "A", "b", 1},
        {"HTTPS://h.example.com/", "A", "b", 1},
        {"https://h.example.com/#f", "A", "b", 1},
        {"https://u:p@h.example.com/", "A", "b", 1},
        {"https://h.example.com:8443/", "A", "b", 1},
        {"https://h.example.com/", "A b", "b", 1},
        {"https://h.example.com/", "A:", "b", 1},
        {"https://h.example.com/", "A", "b\nc", 1},
        {"https://h.example.com/", "A", "b\x01", 1},
        {"https://h.example.com/", "A", "b", 0},
        {"not a url", "A", "b", 1},
    };
    for (const auto &c : bad)
        EXPECT_EQ(errorOf([&] {
                      RequestBuilder::direct(c.url, {{c.header, c.value}}, c.timeout);
                  }),
                  QStringLiteral("Invalid HTTPS request"))
            << c.url << " " << c.header;
}

} // namespace
} // namespace RequestBuilderTestsFile
