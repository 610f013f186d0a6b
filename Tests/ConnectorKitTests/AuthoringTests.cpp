// The authoring contract: the prompt and the checks on an answer.
#include "ConnectorTestSupport.hpp"

#include "ConnectorKit/Authoring/RecipeAuthoringSpec.hpp"
#include "ConnectorKit/Authoring/RecipeResources.hpp"

namespace AuthoringTestsFile {
namespace {

using namespace ConnectorKit;
using ConnectorTest::errorOf;

// The fixture recipe as an answer with the given explanations; its unverified mappings are
// listPlaces.address.unit and owners.name.
QByteArray answer(const QByteArray &explanations, const QByteArray &extra = ", \"questions\": []")
{
    return "{\"recipe\": " + ConnectorTest::fixture("recipe.json") + ", \"unverifiedMappings\": [" + explanations +
           "]" + extra + "}";
}

QByteArray explain(const char *capability, const char *field)
{
    return QByteArray("{\"capability\": \"") + capability + "\", \"field\": \"" + field + "\", \"reason\": \"\"}";
}

TEST(RecipeAuthoring, Prompt)
{
    const QString prompt =
        RecipeAuthoringSpec::prompt("Acme \"PM\"", "https://docs.acme.test", {Capability::owners, Capability::owners});
    EXPECT_TRUE(prompt.startsWith(QString::fromUtf8(RecipeResources::data("authoring/prompt.md"))));
    const QString tail = prompt.mid(prompt.lastIndexOf(QStringLiteral("\nRequest data:\n")) + 15);
    const JSONValue data = JSONValue::parse(tail.toUtf8());
    EXPECT_EQ(data.member("vendor").toString(), QStringLiteral("Acme \"PM\""));
    EXPECT_EQ(data.member("capabilities").toArray().size(), 2);
    EXPECT_FALSE(tail.contains(QLatin1Char('\n')));
    EXPECT_TRUE(RecipeAuthoringSpec::prompt("v", "d", {})
                    .endsWith(QStringLiteral("\"capabilities\":[],\"docsURL\":\"d\",\"vendor\":\"v\"}")));
    EXPECT_EQ(RecipeAuthoringSpec::responseSchema(), RecipeResources::data("authoring/response.schema.json"));
}

TEST(RecipeAuthoring, Answers)
{
    const QByteArray both = explain("listPlaces", "address.unit") + "," + explain("owners", "name");
    EXPECT_EQ(errorOf([&] { AuthoringResponse::decode(answer(both)); }), QStringLiteral("<no error>"));
    EXPECT_EQ(errorOf([&] { AuthoringResponse::decode(answer(both + "," + explain("vendors", "nothing"))); }),
              QStringLiteral("<no error>"));
    const struct
    {
        QByteArray bytes;
        const char *error;
    } cases[] = {
        {answer(""), "Author must explain every unverified mapping"},
        {answer(explain("owners", "name")), "Author must explain every unverified mapping"},
        {answer(explain("listplaces", "address.unit") + "," + explain("owners", "name")),
         "Author must explain every unverified mapping"},
        {answer(both, ""), "Schema violation at $"},
        {answer(both, ", \"questions\": [1]"), "Schema violation at $.questions[0]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorOf([&] { AuthoringResponse::decode(c.bytes); }), QString::fromLatin1(c.error));

    QByteArray post = answer(both);
    post.replace("\"method\": \"GET\"", "\"method\": \"POST\"");
    EXPECT_EQ(errorOf([&] { AuthoringResponse::decode(post); }), QStringLiteral("Only GET is permitted"));
    QByteArray badRule = answer(both);
    badRule.replace("\"recipeFormat\": 1", "\"recipeFormat\": 2");
    EXPECT_EQ(errorOf([&] { AuthoringResponse::decode(badRule); }), QStringLiteral("Unsupported schema version"));
    EXPECT_TRUE(errorOf([] { AuthoringResponse::decode("{"); }).startsWith(QLatin1String("JSON error")));

    const AuthoringResponse decoded = AuthoringResponse::decode(answer(both));
    EXPECT_EQ(AuthoringResponse::fromJson(decoded.toJson()).unverifiedMappings, decoded.unverifiedMappings);
}

TEST(RecipeAuthoring, OneExplanationCoversAFieldInSeveralSteps)
{
    QByteArray text = ConnectorTest::fixture("recipe.json");
    // Make the owners lookup step map an unverified "name" too.
    text.replace(R"("items": "$.data",
          "requestVerified": false,
          "map": {})",
                 R"("items": "$.data",
          "requestVerified": false,
          "map": {"name": {"path": "$.n", "transforms": [], "verified": false}})");
    const QByteArray reply = "{\"recipe\": " + text + ", \"unverifiedMappings\": [" +
                             explain("listPlaces", "address.unit") + "," + explain("owners", "name") +
                             "], \"questions\": [\"Which account?\"]}";
    EXPECT_EQ(errorOf([&] { AuthoringResponse::decode(reply); }), QStringLiteral("<no error>"));
}

} // namespace
} // namespace AuthoringTestsFile
