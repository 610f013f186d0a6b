// Slack Web API access: method calls and their error codes, paging, names, plain text, eligible
// messages, the token check and the app manifest.
#include "SlackTestSupport.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace SlackConnectorTestsFile {
namespace {

using namespace Corvick;
using namespace SlackTest;
using CorvickTest::runTask;
using CorvickTest::TlsTestServer;
using SlackTest::Harness;
using Kind = SourceConnectorError::Kind;

// Everything here comes from the connector itself, refused call included, so the fake server's
// count stays at 0 to the end.
TEST(SlackConnector, Identity)
{
    Harness h;
    const auto slack = h.connector();
    EXPECT_EQ(slack->id(), QStringLiteral("slack:T1"));
    EXPECT_EQ(slack->displayName(), QStringLiteral("Slack"));
    EXPECT_EQ(slack->source(), Source::slack);
    EXPECT_EQ(slack->status(), ConnectorStatus::ready);
    EXPECT_EQ(slack->collectionNote(), std::nullopt);
    // This count is fixed on purpose: a method added to the allow-list fails here until the test
    // is changed with it.
    EXPECT_EQ(SlackConnector::methods().size(), 6);
    // The allow-list admits exactly the six read methods.
    EXPECT_EQ(errorKind([&] { runTask(slack->call(QStringLiteral("chat.postMessage"), token)); }), Kind::forbidden);
    // The refusal has to come before the transport is used. With chat.postMessage, a message would
    // otherwise be posted before anyone saw the error.
    EXPECT_EQ(h.slack.count(), 0);
}

TEST(SlackConnector, CallMapsReplies)
{
    struct Case
    {
        const char *body;
        // Empty where the call must succeed without throwing.
        std::optional<Kind> kind;
    };
    // "ok" must be the JSON value true: the text "true", the number 1 and an object wrapped in an
    // array all count as invalid. Token errors ask for a reconnect, and errors about a missing or
    // hidden thread, channel or user are inaccessible. The rest, including an "error" that is a
    // number or absent, end as invalidResponse.
    const std::vector<Case> cases{
        {R"({"ok":true})", std::nullopt},
        {R"({"ok":"true"})", Kind::invalidResponse},
        {R"({"ok":1})", Kind::invalidResponse},
        {R"([{"ok":true}])", Kind::invalidResponse},
        {R"({"ok":false,"error":"invalid_auth"})", Kind::reconnect},
        {R"({"ok":false,"error":"token_revoked"})", Kind::reconnect},
        {R"({"ok":false,"error":"account_inactive"})", Kind::reconnect},
        {R"({"ok":false,"error":"not_authed"})", Kind::reconnect},
        {R"({"ok":false,"error":"thread_not_found"})", Kind::inaccessible},
        {R"({"ok":false,"error":"channel_not_found"})", Kind::inaccessible},
        {R"({"ok":false,"error":"user_not_found"})", Kind::inaccessible},
        {R"({"ok":false,"error":"user_not_visible"})", Kind::inaccessible},
        {R"({"ok":false,"error":"not_in_channel"})", Kind::inaccessible},
        {R"({"ok":false,"error":"missing_scope"})", Kind::invalidResponse},
        {R"({"ok":false,"error":"ratelimited"})", Kind::invalidResponse},
        {R"({"ok":false,"error":7})", Kind::invalidResponse},
        {R"({"ok":false})", Kind::invalidResponse},
    };
    for (const Case &test : cases) {
        // A new harness for each case keeps the replies and connector state of one row out of the
        // next.
        Harness h;
        h.slack.on(QStringLiteral("auth.test"), test.body);
        const auto slack = h.connector();
        EXPECT_EQ(errorKind([&] { runTask(slack->call(QStringLiteral("auth.test"), token)); }), test.kind) << test.body;
    }
    // From here on one harness serves all calls, and a later reply set for auth.test replaces the
    // one before. Each reply therefore has to be set right before the call that is to read it.
    Harness h;
    h.slack.on(QStringLiteral("auth.test"), R"({"ok":false,"error":"token_revoked"})");
    EXPECT_EQ(errorText([&] { runTask(h.connector()->call(QStringLiteral("auth.test"), token)); }),
              QStringLiteral("Reconnect Slack"));
    // A missing scope names the scope the token lacks (Slack's "needed" member); a "needed" that is
    // no scope list is not shown.
    h.slack.on(QStringLiteral("auth.test"),
               R"({"ok":false,"error":"missing_scope","needed":"channels:history","provided":"identify,users:read"})");
    EXPECT_EQ(errorText([&] { runTask(h.connector()->call(QStringLiteral("auth.test"), token)); }),
              QStringLiteral("The Slack token lacks the channels:history scope. Add it to the app's user token "
                             "scopes and reinstall the app."));
    // Slack's comma list is split and joined again with a blank after the comma, and the sentence
    // turns plural: "scopes" and "them" in place of "scope" and "it".
    h.slack.on(QStringLiteral("auth.test"),
               R"({"ok":false,"error":"missing_scope","needed":"groups:history,mpim:history"})");
    EXPECT_EQ(errorText([&] { runTask(h.connector()->call(QStringLiteral("auth.test"), token)); }),
              QStringLiteral("The Slack token lacks the groups:history, mpim:history scopes. Add them to the app's "
                             "user token scopes and reinstall the app."));
    // The general text stands in for the whole message here, so markup in the reply does not reach
    // the person reading the error.
    h.slack.on(QStringLiteral("auth.test"), R"({"ok":false,"error":"missing_scope","needed":"<b>x</b>"})");
    EXPECT_EQ(errorText([&] { runTask(h.connector()->call(QStringLiteral("auth.test"), token)); }),
              QStringLiteral("Couldn't read the app's response."));
    // The errors Slack's API docs list as passing say so, and that the next check tries again; so does
    // a web page in place of the API (an HTML 404 of a proxy), which is no record that went away.
    const struct
    {
        // A whole HTTP response rather than a body, because these cases also depend on the status
        // and the content type.
        QByteArray response;
        const char *text;
    } passing[] = {
        {CorvickTest::TlsTestServer::response(200, {{"Content-Type", "application/json"}},
                                              R"({"ok":false,"error":"fatal_error"})"),
         "Slack couldn't answer (fatal_error); the next check tries again."},
        {CorvickTest::TlsTestServer::response(200, {{"Content-Type", "application/json"}},
                                              R"({"ok":false,"error":"internal_error"})"),
         "Slack couldn't answer (internal_error); the next check tries again."},
        {CorvickTest::TlsTestServer::response(200, {{"Content-Type", "application/json"}},
                                              R"({"ok":false,"error":"service_unavailable"})"),
         "Slack couldn't answer (service_unavailable); the next check tries again."},
        {CorvickTest::TlsTestServer::response(404, {{"Content-Type", "text/html; charset=utf-8"}},
                                              "<!DOCTYPE html><html><head><title>404</title></head></html>"),
         "Slack couldn't answer (a web page came back, HTTP 404); the next check tries again."},
        {CorvickTest::TlsTestServer::response(503, {{"Content-Type", "application/json"}}, "{}"),
         "Slack couldn't answer (HTTP 503); the next check tries again."},
    };
    for (const auto &c : passing) {
        // Three ways lead to the same kind of sentence: an error code inside a 200 reply, an HTML
        // page, whose status is named as well, and a bare 503, whose body is valid JSON but says
        // nothing of use.
        h.slack.onRaw(QStringLiteral("auth.test"), c.response);
        EXPECT_EQ(errorText([&] { runTask(h.connector()->call(QStringLiteral("auth.test"), token)); }),
                  QString::fromUtf8(c.text));
    }
    // The body begins with a complete successful object, so a parser that stopped at its closing
    // brace would wrongly accept it. Callers of call must expect this error type besides
    // SourceConnectorError.
    h.slack.on(QStringLiteral("auth.test"), R"({"ok":true} trailing)");
    EXPECT_THROW(runTask(h.connector()->call(QStringLiteral("auth.test"), token)), Json::JsonError)
        << "a body that is not JSON is the parser's error";
    h.slack.on(QStringLiteral("auth.test"), R"({"ok":true})");
    // The result is the whole reply object, with "ok" still in it, not just the members after it.
    EXPECT_EQ(runTask(h.connector()->call(QStringLiteral("auth.test"), token)),
              QJsonDocument::fromJson(R"({"ok":true})").object());
}

// The pages method collects the objects of one named list member over as many requests as it
// takes, sending each reply's next_cursor with the next request. An empty cursor ends the run, and
// so does a reply without response_metadata.
TEST(SlackConnector, Pages)
{
    Harness h;
    const auto slack = h.connector();
    h.slack.on(QStringLiteral("users.conversations"),
               R"({"ok":true,"channels":[{"id":"C1"}],"response_metadata":{"next_cursor":""}})");
    EXPECT_EQ(runTask(slack->pages(QStringLiteral("users.conversations"), QStringLiteral("channels"), token,
                                   {{"limit", "200"}}))
                  .size(),
              1);
    EXPECT_EQ(h.slack.count(), 1);

    // The reply without parameters answers the first request and the one tied to cursor p2 answers
    // the second. C1 and C2 from the first page and C3 from the second make three items, in page
    // order.
    h.slack.on(QStringLiteral("users.conversations"),
               R"({"ok":true,"channels":[{"id":"C1"},{"id":"C2"}],"response_metadata":{"next_cursor":"p2"}})");
    h.slack.on(QStringLiteral("users.conversations"), R"({"ok":true,"channels":[{"id":"C3"}]})", {{"cursor", "p2"}});
    const auto all = runTask(
        slack->pages(QStringLiteral("users.conversations"), QStringLiteral("channels"), token, {{"limit", "200"}}));
    // An assertion that stops the test, since the next line reads index 2.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[2].value("id").toString(), QStringLiteral("C3"));
    // The first recorded call belongs to the single-page run above and is skipped. The caller's
    // limit has to go out again with the cursor, or later pages would fall back to another size.
    EXPECT_EQ(h.slack.calls().mid(1),
              (QStringList{"users.conversations?limit=200", "users.conversations?cursor=p2&limit=200"}));

    // A page that hands back a cursor already used is a loop.
    h.slack.on(QStringLiteral("users.conversations"),
               R"({"ok":true,"channels":[{"id":"C3"}],"response_metadata":{"next_cursor":"p2"}})", {{"cursor", "p2"}});
    // The first reply gives p2, and the request with p2 gives p2 again. Without the check for a
    // repeated cursor this run would go on asking for the same page without end.
    EXPECT_EQ(errorKind([&] {
                  runTask(slack->pages(QStringLiteral("users.conversations"), QStringLiteral("channels"), token));
              }),
              Kind::invalidResponse);
}

TEST(SlackConnector, Names)
{
    Harness h;
    h.slack.on(QStringLiteral("users.info"), fixture("users.info.U2.json"), {{"user", "U2"}});
    h.slack.on(QStringLiteral("users.info"), fixture("users.info.U3.json"), {{"user", "U3"}});
    h.slack.on(QStringLiteral("users.info"), fixture("users.info.UBOT.json"), {{"user", "UBOT"}});
    // The name is blank and the profile is a text instead of an object, so nothing usable is left
    // and the user id has to serve as the name.
    h.slack.on(QStringLiteral("users.info"), R"({"ok":true,"user":{"name":" ","profile":"x"}})", {{"user", "U4"}});
    h.slack.on(QStringLiteral("users.info"), R"({"ok":false,"error":"user_not_found"})", {{"user", "U5"}});
    h.slack.on(QStringLiteral("users.info"), R"({"ok":true,"user":{"profile":{"display_name":" bo "}}})",
               {{"user", "U6"}});
    const auto slack = h.connector();
    const auto name = [&](const char *user) { return runTask(slack->name(QString::fromLatin1(user), token)); };
    // UME is the signed-in user of the harness, so this name needs no request.
    EXPECT_EQ(name("UME"), QStringLiteral("You"));
    EXPECT_EQ(h.slack.count(), 0);
    EXPECT_EQ(name("U2"), QStringLiteral("Bo Chen"));
    EXPECT_EQ(name("U3"), QStringLiteral("Ada Park")) << "a blank profile name gives way to the user's";
    EXPECT_EQ(name("U4"), QStringLiteral("U4"));
    // Although call reports user_not_found as inaccessible, name turns it into the id, so one
    // vanished user doesn't fail the text that mentions them.
    EXPECT_EQ(name("U5"), QStringLiteral("U5"));
    // Blanks matter in deciding whether a name is empty, but a name that passes is kept as it
    // came.
    EXPECT_EQ(name("U6"), QStringLiteral(" bo ")) << "stored untrimmed";
    EXPECT_EQ(name("UBOT"), QStringLiteral("Deploy Bot"));
    // One request each for U2 to U6 and UBOT makes six; UME adds none.
    const qsizetype sent = h.slack.count();
    EXPECT_EQ(sent, 6);
    for (const char *user : {"U2", "U3", "U4", "U5", "U6", "UBOT"})
        name(user);
    EXPECT_EQ(h.slack.count(), sent) << "names, also of vanished users, are asked once";

    // Other failures are not cached.
    h.slack.onRaw(QStringLiteral("users.info"), TlsTestServer::response(500), {{"user", "U7"}});
    // A server failure is passed on to the caller, and both attempts reach the server, hence the
    // count of sent + 2. Were it cached like a vanished user, a short outage would leave the bare
    // id in place of the name.
    EXPECT_EQ(errorKind([&] { name("U7"); }), Kind::invalidResponse);
    EXPECT_EQ(errorKind([&] { name("U7"); }), Kind::invalidResponse);
    EXPECT_EQ(h.slack.count(), sent + 2);
}

// The eligible check works on the message object and on what the connector already knows, and
// returns its answer directly rather than as a task.
TEST(SlackConnector, EligibleMessages)
{
    Harness h;
    h.slack.on(QStringLiteral("users.info"), fixture("users.info.UBOT.json"), {{"user", "UBOT"}});
    const auto slack = h.connector();
    const auto eligible = [&](const char *message) {
        return slack->eligible(QJsonDocument::fromJson(message).object());
    };
    EXPECT_TRUE(eligible(R"({"user":"U2","text":"hi","ts":"1.0"})"));
    EXPECT_TRUE(eligible(R"({"text":"no user"})"));
    EXPECT_TRUE(eligible(R"({"user":"U2","subtype":"thread_broadcast"})"));
    // The presence of the "bot_id" key decides, not its value, so even null marks a bot's message.
    EXPECT_FALSE(eligible(R"({"user":"U2","bot_id":null})"));
    EXPECT_FALSE(eligible(R"({"user":"U2","bot_id":"B1"})"));
    for (const char *subtype : {"bot_message", "channel_join", "channel_leave", "group_join", "group_leave",
                                "message_changed", "message_deleted"})
        EXPECT_FALSE(slack->eligible(QJsonObject{{"user", "U2"}, {"subtype", subtype}})) << subtype;
    // This message must be tested before the lookup below. Nothing in it shows a bot, so it passes
    // at first, and the same message is refused once name has read UBOT's record. Code that has to
    // leave out such bots must look up the author's name before asking.
    EXPECT_TRUE(eligible(R"({"user":"UBOT"})"));
    runTask(slack->name(QStringLiteral("UBOT"), token));
    EXPECT_FALSE(eligible(R"({"user":"UBOT"})")) << "a bot is known once its name was looked up";
}

TEST(SlackConnector, PlainText)
{
    Harness h;
    h.slack.on(QStringLiteral("users.info"), fixture("users.info.U2.json"), {{"user", "U2"}});
    const auto slack = h.connector();
    const auto plain = [&](const char *text) { return runTask(slack->plain(QString::fromUtf8(text), token)); };
    // Three mentions cost one request: U2 is looked up once for both of its places and UME not at
    // all.
    EXPECT_EQ(plain("<@U2> and <@U2>, see <@UME>"), QStringLiteral("@Bo Chen and @Bo Chen, see @You"));
    EXPECT_EQ(h.slack.count(), 1);
    // A link with a label shows the label and then the address in parentheses, so the target stays
    // visible; a link without one shows the address alone.
    EXPECT_EQ(plain("<https://example.com/a?b=1|the plan> or <http://example.com>"),
              QStringLiteral("the plan (https://example.com/a?b=1) or http://example.com"));
    // The forms of Slack's message formatting, as a person reads them; labelled ones need no lookup.
    const struct
    {
        const char *text;
        const char *shown;
    } forms[] = {
        {"Hey <@U061F7AUR|egon>, did you see my file?", "Hey @egon, did you see my file?"},
        {"Why not join <#C012AB3CD|general>?", "Why not join #general?"},
        // Unlabelled channels and user groups, as Slack's documentation writes them; no pass has
        // listed the channel, so its name is not known.
        {"<#C123ABC456> and <#C05AD7DD0AW|>", "#channel and #channel"},
        {"<!subteam^SAZ94GDB8> please look", "@group please look"},
        {"<!here> <!channel> <!everyone> <!here|@here>", "@here @channel @everyone @here"},
        {"<!subteam^SAZ94GDB8|@roofers> <!date^1392734382^{date_pretty}|Feb 18, 2014>", "@roofers Feb 18, 2014"},
        {"Mail <mailto:bob@example.com|bob@example.com> or <mailto:bob@example.com|Bob>",
         "Mail bob@example.com or Bob (bob@example.com)"},
        {"<https://x|label> <http://example.com|example.com> <tel:+15551234567|+1 555 123 4567>",
         "label (https://x) http://example.com +1 555 123 4567 (tel:+15551234567)"},
        // Not formatting this knows: left as sent.
        {"<!subteam^s1> <!subteam^> <@u2lower> <nothing> <@> <#>",
         "<!subteam^s1> <!subteam^> <@u2lower> <nothing> <@> <#>"},
    };
    // A label that merely repeats its target isn't shown twice: example.com gives way to its full
    // http address, and a mail address equal to its label appears once. The label Bob differs, so
    // the address follows it in parentheses.
    for (const auto &form : forms)
        EXPECT_EQ(plain(form.text), QString::fromUtf8(form.shown)) << form.text;
    // Entities are decoded last, so an escaped bracket never reads as formatting.
    EXPECT_EQ(plain("&lt;@U2&gt; &amp;lt; x &amp; y"), QStringLiteral("<@U2> &lt; x & y"));
    EXPECT_EQ(plain(""), QString());
    // Still the one lookup of U2 from the top: the labelled mention of U061F7AUR, the escaped one
    // and the cached name asked for nothing.
    EXPECT_EQ(h.slack.count(), 1);
}

TEST(SlackConnector, ValidateRefusesOtherTokensBeforeAnyRequest)
{
    FakeSlack server;
    // The token is neither trimmed nor changed in case: a newline at the end, a blank inside or in
    // front, a no-break space, capitals, another prefix and an empty text are all refused with the
    // same advice.
    for (const char *bad : {"xoxp-1\n", "xoxp-1 2", " xoxp-1", "xoxb-123", "", "XOXP-1", "xoxp-\u00a01"}) {
        EXPECT_EQ(
            errorText([&] { runTask(SlackConnector::validate(QString::fromUtf8(bad), server.transport(), base)); }),
            QStringLiteral("Paste the User OAuth Token that starts with xoxp-."))
            << bad;
    }
    EXPECT_EQ(server.count(), 0);
}

TEST(SlackConnector, ValidateDescribesTheWorkspace)
{
    FakeSlack server;
    server.on(QStringLiteral("auth.test"), fixture("auth.test.json"));
    server.on(QStringLiteral("team.info"), fixture("team.info.json"));
    server.on(QStringLiteral("users.info"), fixture("users.info.UME.json"), {{"user", "UME"}});
    const SlackWorkspace workspace = runTask(SlackConnector::validate(token, server.transport(), base));
    // The fields are the team id, the workspace name, the user id and the user's name.
    EXPECT_EQ(workspace, (SlackWorkspace{"T1", "Crew", "UME", "Sam Lee"}));
    // The order matters because auth.test comes first to supply the user id that users.info is
    // asked for.
    EXPECT_EQ(server.calls(), (QStringList{"auth.test", "team.info", "users.info?user=UME"}));

    // Fallbacks for the workspace name: the "team" text of auth.test, then the team id.
    server.on(QStringLiteral("team.info"), R"({"ok":true,"team":{"id":"T1"}})");
    EXPECT_EQ(runTask(SlackConnector::validate(token, server.transport(), base)).name, QStringLiteral("Crew Inc"));
    // With both the name in team.info and the "team" text gone, the team id is what remains: Crew,
    // then Crew Inc, then T1 over the three runs.
    server.on(QStringLiteral("auth.test"), R"({"ok":true,"team_id":"T1","user_id":"UME"})");
    EXPECT_EQ(runTask(SlackConnector::validate(token, server.transport(), base)).name, QStringLiteral("T1"));

    // The "user" member doesn't stand in for "user_id". Without the id the connector couldn't tell
    // its own user from others, so the reply is invalid.
    server.on(QStringLiteral("auth.test"), R"({"ok":true,"team_id":"T1","user":"UME"})");
    EXPECT_EQ(errorKind([&] { runTask(SlackConnector::validate(token, server.transport(), base)); }),
              Kind::invalidResponse);
    server.on(QStringLiteral("auth.test"), R"({"ok":false,"error":"invalid_auth"})");
    EXPECT_EQ(errorText([&] { runTask(SlackConnector::validate(token, server.transport(), base)); }),
              QStringLiteral("Reconnect Slack"));
}

TEST(SlackConnector, ManifestAndItsURL)
{
    // The comparison is byte for byte, so a change to the scopes, the member order or the spacing
    // shows up here. The scopes sit under "user", which is why a user token is what the app hands
    // out.
    EXPECT_EQ(
        SlackConnector::manifestJSON(false),
        QByteArray(R"({"display_information":{"name":"Corvick"},"oauth_config":{"scopes":{"user":["channels:history",)"
                   R"("groups:history","im:history","mpim:history","channels:read","groups:read","im:read",)"
                   R"("mpim:read","users:read","users:read.email","team:read"]}},)"
                   R"("settings":{"org_deploy_enabled":false,"socket_mode_enabled":false}})"));
    const QByteArray pretty = SlackConnector::manifestJSON(true);
    EXPECT_TRUE(pretty.contains("\n  \"display_information\""));
    // The readable form may differ in white space alone; both must parse to the same document.
    EXPECT_EQ(QJsonDocument::fromJson(pretty), QJsonDocument::fromJson(SlackConnector::manifestJSON(false)));

    const QUrl url = SlackConnector::manifestURL();
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), QStringLiteral("api.slack.com"));
    EXPECT_EQ(url.path(), QStringLiteral("/apps"));
    // Full decoding gives back the manifest as plain JSON, so it can be compared with the compact
    // bytes directly.
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], qMakePair(QStringLiteral("new_app"), QStringLiteral("1")));
    EXPECT_EQ(items[1].first, QStringLiteral("manifest_json"));
    EXPECT_EQ(items[1].second.toUtf8(), SlackConnector::manifestJSON(false));
    // In the encoded form the opening brace and the quotes must appear as %7B and %22, so that the
    // JSON survives as one query value.
    EXPECT_TRUE(url.toString(QUrl::FullyEncoded).contains(QLatin1String("%7B%22display_information%22")));
}

} // namespace
} // namespace SlackConnectorTestsFile
