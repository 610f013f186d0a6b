// Basecamp sign-in pieces: the redirect request check, the authorization URL, the token endpoint,
// the account list and the stored token with its refresh.
#include "BasecampTestSupport.hpp"

#include "CorvickCore/BasecampAuth/OAuthCallback.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace BasecampAuthTestsFile {
namespace {

using namespace Corvick;
using namespace BasecampTest;
using BasecampTest::Harness;
using CorvickTest::runTask;

// Follows a sign-in from the browser's redirect to a usable access token. parse checks the request
// line and returns the code, exchange posts it to the token endpoint, accounts lists what the
// token opens, and token serves the stored token or refreshes it near its expiry. Network calls
// meet a test server with prepared replies, and the manual clock is not moved, so expiry times
// compare exactly. Many cases check which error comes out, because callers can tell an invalid
// response, a failed login and a needed reconnect apart.
const QString state = QStringLiteral("AAAA-STATE");
// parse reports this when the request is a well-formed redirect to the right path but its state or
// code is not acceptable.
const QString loginError = QStringLiteral("Basecamp login couldn't be verified. Connect again.");

// The headers are taken by value, so adding the content type leaves the caller's list alone. Extra
// headers, such as the Location of a redirect, follow it.
QByteArray tokenReply(const char *body, int status = 200, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    headers.prepend({"Content-Type", "application/json"});
    return CorvickTest::TlsTestServer::response(status, headers, body);
}

TEST(BasecampAuth, RedirectRequestLine)
{
    struct Case
    {
        const char *line;
        const char *code; // the code returned, or
        bool invalid;     // invalidResponse, or else the login error
    };
    // The path is compared after decoding, so %63allback equals callback, and the code is decoded
    // as well: a%2Bb%20c gives "a+b c". Runs of blanks may separate the three parts, but a tab may
    // not. A wrong method, path or shape is an invalid response. Once those are right, a missing,
    // empty or repeated state or code is a login error, even when both copies of the state are
    // equal.
    const Case cases[] = {
        {"GET /basecamp/callback?code=abc&state=AAAA-STATE HTTP/1.1", "abc", false},
        {"GET  /basecamp/callback?state=AAAA-STATE&code=a%2Bb%20c&x=1   HTTP/1.1", "a+b c", false},
        {"GET /basecamp/%63allback?code=abc&state=AAAA-STATE HTTP/1.1", "abc", false},
        {"POST /basecamp/callback?code=abc&state=AAAA-STATE HTTP/1.1", nullptr, true},
        {"get /basecamp/callback?code=abc&state=AAAA-STATE HTTP/1.1", nullptr, true},
        {"GET /basecamp/callback?code=abc&state=AAAA-STATE", nullptr, true},
        {"GET /basecamp/callback?code=abc&state=AAAA-STATE HTTP/1.1 extra", nullptr, true},
        {"GET\t/basecamp/callback?code=abc&state=AAAA-STATE HTTP/1.1", nullptr, true},
        {"GET /basecamp/other?code=abc&state=AAAA-STATE HTTP/1.1", nullptr, true},
        {"GET /basecamp/callback/?code=abc&state=AAAA-STATE HTTP/1.1", nullptr, true},
        {"GET /basecamp/callback%?code=abc HTTP/1.1", nullptr, true},
        {"GET /basecamp/callback HTTP/1.1", nullptr, false},
        {"GET /basecamp/callback? HTTP/1.1", nullptr, false},
        {"GET /basecamp/callback?code=abc HTTP/1.1", nullptr, false},
        {"GET /basecamp/callback?code=abc&state=aaaa-state HTTP/1.1", nullptr, false},
        {"GET /basecamp/callback?code=abc&state=AAAA-STATE&state=AAAA-STATE HTTP/1.1", nullptr, false},
        {"GET /basecamp/callback?code=abc&state HTTP/1.1", nullptr, false},
        {"GET /basecamp/callback?code=&state=AAAA-STATE HTTP/1.1", nullptr, false},
        {"GET /basecamp/callback?code&state=AAAA-STATE HTTP/1.1", nullptr, false},
        {"GET /basecamp/callback?code=a&code=b&state=AAAA-STATE HTTP/1.1", nullptr, false},
        {"GET /basecamp/callback?error=access_denied&state=AAAA-STATE HTTP/1.1", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const QString line = QString::fromUtf8(c.line);
        // A case with a code ignores the invalid flag; the flag only chooses between the two
        // failures.
        if (c.code) {
            EXPECT_EQ(OAuthCallback::parse(line, state), QString::fromUtf8(c.code));
        } else if (c.invalid) {
            EXPECT_EQ(errorKind([&] { (void)OAuthCallback::parse(line, state); }),
                      SourceConnectorError::Kind::invalidResponse);
        } else {
            EXPECT_EQ(errorText([&] { (void)OAuthCallback::parse(line, state); }), loginError);
            // The login error is no SourceConnectorError, so it has no kind. Checking this keeps
            // the two failures from merging.
            EXPECT_EQ(errorKind([&] { (void)OAuthCallback::parse(line, state); }), std::nullopt);
        }
    }
}

TEST(BasecampAuth, FixedPiecesAndAuthorizationURL)
{
    // This build carries no credentials of its own, so the combined check must be false as well.
    EXPECT_EQ(BasecampAuth::bundledClientID(), std::nullopt);
    EXPECT_EQ(BasecampAuth::bundledClientSecret(), std::nullopt);
    EXPECT_EQ(BasecampAuth::bundledContactEmail(), std::nullopt);
    EXPECT_FALSE(BasecampAuth::hasBundledCredentials());
    // The same address goes out in the authorization URL, the code exchange and the refresh, and
    // its path is the one parse accepts.
    EXPECT_EQ(BasecampAuth::redirectURL(), QStringLiteral("http://127.0.0.1:47815/basecamp/callback"));

    // The id holds characters that have a meaning in a query. Left unescaped, "id&x=1+2" would
    // read as client_id=id plus a separate item x.
    const QUrl url = BasecampAuth::authorizationURL(QStringLiteral("id&x=1+2"), state);
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), QStringLiteral("launchpad.37signals.com"));
    EXPECT_EQ(url.path(), QStringLiteral("/authorization/new"));
    // Collecting the items in a map makes their order in the URL irrelevant.
    QMap<QString, QString> items;
    for (const auto &[name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        items.insert(name, value);
    const QMap<QString, QString> expected{{"type", "web_server"},
                                          {"client_id", "id&x=1+2"},
                                          {"redirect_uri", "http://127.0.0.1:47815/basecamp/callback"},
                                          {"state", state}};
    EXPECT_EQ(items, expected);
}

TEST(BasecampAuth, TokenExchangeSendsSortedFormAndReadsTheReply)
{
    FakeBasecamp server;
    ManualClock clock(now);
    server.onRaw(QStringLiteral("/authorization/token"),
                 tokenReply(R"({"access_token":"new-access","refresh_token":"new-refresh","expires_in":1209600})"));
    LaunchpadTokenClient client(server.options(), oauthBase, clock);
    // The code and the secret contain reserved and non-ASCII characters, so the form encoding
    // below is tested on more than plain letters.
    QMap<QString, QString> parameters{{"type", "web_server"},
                                      {"client_id", "id"},
                                      {"code", "c+d&e=f ü"},
                                      {"redirect_uri", BasecampAuth::redirectURL()},
                                      {"client_secret", "s%cret"}};
    const BasecampToken token = runTask(client.exchange(parameters));
    // The reply gives a lifetime in seconds, and the token stores the moment it ends: the clock's
    // now plus 1209600 seconds, which is 14 days.
    EXPECT_EQ(token, (BasecampToken{"new-access", "new-refresh", now.addSecs(1209600)}));

    const auto seen = server.requests();
    // Stops the test when no request arrived, since seen[0] would then read past the end of the
    // list.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, QByteArray("POST"));
    EXPECT_EQ(seen[0].path, QStringLiteral("/authorization/token"));
    EXPECT_EQ(seen[0].headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_FALSE(seen[0].headers.contains("cookie"));
    // Parameters go out in order of name, whatever order they were listed in. Each value is
    // percent-encoded as UTF-8: + becomes %2B, a blank becomes %20 and not +, and ü becomes
    // %C3%BC.
    EXPECT_EQ(seen[0].body, QByteArray("client_id=id&client_secret=s%25cret&code=c%2Bd%26e%3Df%20%C3%BC&redirect_uri="
                                       "http%3A%2F%2F127.0.0.1%3A47815%2Fbasecamp%2Fcallback&type=web_server"));
}

TEST(BasecampAuth, TokenReplyDecoding)
{
    ManualClock clock(now);
    // decode works on bytes alone, so the client needs no server and gets empty options.
    const LaunchpadTokenClient client({}, oauthBase, clock);
    // decode also receives the parameters that were sent, because a refresh reply may leave out
    // the refresh token and old-refresh then stands in. The sign-in parameters hold none to fall
    // back on. Fractions of a second survive: 10.5 becomes 10500 ms.
    const QMap<QString, QString> refresh{{"type", "refresh"}, {"refresh_token", "old-refresh"}};
    const QMap<QString, QString> signIn{{"type", "web_server"}, {"code", "c"}};

    // A refresh reply without a new refresh token keeps the one sent; a sign-in reply cannot.
    EXPECT_EQ(client.decode(R"({"access_token":"a","expires_in":10.5})", refresh),
              (BasecampToken{"a", "old-refresh", now.addMSecs(10500)}));
    EXPECT_THROW((void)client.decode(R"({"access_token":"a","expires_in":10})", signIn), Json::JsonError);
    // An empty access token and a lifetime of 0 still decode. Only the presence and type of the
    // members are checked here, not whether the token is of use.
    EXPECT_EQ(client.decode(R"({"access_token":"","refresh_token":"r","expires_in":0})", signIn).accessToken,
              QString());
    // All of these are decoded with the refresh parameters, so a missing refresh token cannot be
    // what fails. Numbers must be JSON numbers, not strings, and 1e300 is a valid number but lies
    // far beyond what a date can hold.
    for (const char *body :
         {"", "[]", "{}", "not json", R"({"refresh_token":"r","expires_in":1})",
          R"({"access_token":7,"refresh_token":"r","expires_in":1})", R"({"access_token":"a","refresh_token":"r"})",
          R"({"access_token":"a","refresh_token":"r","expires_in":"3600"})",
          R"({"access_token":"a","refresh_token":"r","expires_in":1e300})"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW((void)client.decode(body, refresh), Json::JsonError);
    }
}

TEST(BasecampAuth, AccountList)
{
    FakeBasecamp server;
    // The first bc3 id is 2^53 + 1, which a double cannot hold and would round to ...992, so ids
    // must be read as integers. Entries with another product, a string id or no name are skipped
    // one by one without failing the list, and BC3 shows that the product is compared with its
    // case.
    server.onRaw(QStringLiteral("/authorization.json"), tokenReply(R"({"identity":{"id":5},"accounts":[
                     {"product":"bc2","id":1,"name":"Old"},
                     {"product":"bc3","id":9007199254740993,"name":"Builders"},
                     {"product":"bc3","id":"7","name":"String id"},
                     {"product":"bc3","id":8},
                     {"product":"BC3","id":9,"name":"Upper"},
                     {"product":"bc3","id":10,"name":"Second"}]})"));
    const auto found = runTask(BasecampAuth::accounts(accessToken, contact, server.transport(), oauthBase));
    // Ids come back as text, and the accepted accounts keep the order of the reply.
    EXPECT_EQ(found, (QList<BasecampAccount>{{"9007199254740993", "Builders"}, {"10", "Second"}}));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].headers.value("authorization"), QByteArray("Bearer AT-1"));
    EXPECT_EQ(seen[0].headers.value("user-agent"), QByteArray("Corvick (sam@example.com)"));
    // The access token travels in the header only and not in the URL.
    EXPECT_TRUE(seen[0].query.isEmpty());

    // An object without accounts, or with accounts that are no array, means an empty list and not
    // an error.
    server.onRaw(QStringLiteral("/authorization.json"), tokenReply("{}"));
    EXPECT_TRUE(runTask(BasecampAuth::accounts(accessToken, contact, server.transport(), oauthBase)).isEmpty());
    server.onRaw(QStringLiteral("/authorization.json"), tokenReply(R"({"accounts":{"a":1}})"));
    EXPECT_TRUE(runTask(BasecampAuth::accounts(accessToken, contact, server.transport(), oauthBase)).isEmpty());
    // A top level that is not an object is an invalid response, although it is valid JSON.
    server.onRaw(QStringLiteral("/authorization.json"), tokenReply("[]"));
    EXPECT_EQ(errorKind([&] { runTask(BasecampAuth::accounts(accessToken, contact, server.transport(), oauthBase)); }),
              SourceConnectorError::Kind::invalidResponse);
    // Text that is no JSON at all surfaces as the ConnectorKit error.
    server.onRaw(QStringLiteral("/authorization.json"), tokenReply("not json"));
    EXPECT_THROW(runTask(BasecampAuth::accounts(accessToken, contact, server.transport(), oauthBase)),
                 ConnectorKit::ConnectorError);
    // A refused token gives the reconnect text, so the user is told to sign in again.
    server.onRaw(QStringLiteral("/authorization.json"), tokenReply("{}", 401));
    EXPECT_EQ(errorText([&] { runTask(BasecampAuth::accounts(accessToken, contact, server.transport(), oauthBase)); }),
              QStringLiteral("Reconnect Basecamp"));
}

TEST(BasecampAuth, StoredTokenAndRefresh)
{
    const auto reconnect = QStringLiteral("Reconnect Basecamp");
    struct Case
    {
        const char *name;
        std::optional<QString> stored; // the token secret; none when absent
        bool clientSecret;
        QByteArray reply;              // the token endpoint's reply, when it is asked
        std::optional<QString> result; // the access token returned; none for the reconnect error
        // True when a new token was obtained and stored. It does not say whether the endpoint was
        // asked: the 401 case asks and still has false here.
        bool refreshed;
    };
    // This reply leaves out the refresh token, so a successful refresh must carry RT-1 over.
    const QByteArray good = tokenReply(R"({"access_token":"AT-2","expires_in":3600})");
    // The limit is 600 seconds: with 600 or more left the stored token is served, with 599 it is
    // refreshed. A stored token that is missing or cannot be decoded ends in the reconnect error
    // without trying the endpoint's good reply. With 10 seconds left a refresh is due, so a
    // missing client secret or a bad reply fails the call even though the old token has not run
    // out yet. A redirect counts as a failure like 401 and 500.
    const Case cases[] = {
        {"601 seconds left", storedToken(601), true, good, accessToken, false},
        {"600 seconds left", storedToken(600), true, good, accessToken, false},
        {"599 seconds left", storedToken(599), true, good, QStringLiteral("AT-2"), true},
        {"expired", storedToken(-3600), true, good, QStringLiteral("AT-2"), true},
        {"no token", std::nullopt, true, good, std::nullopt, false},
        {"expiresAt as ISO text",
         QStringLiteral(R"({"accessToken":"AT-1","refreshToken":"RT-1","expiresAt":"2030-01-01T00:00:00Z"})"), true,
         good, std::nullopt, false},
        {"member missing", QStringLiteral(R"({"accessToken":"AT-1","expiresAt":9e8})"), true, good, std::nullopt,
         false},
        {"no client secret", storedToken(10), false, good, std::nullopt, false},
        {"401", storedToken(10), true, tokenReply("{}", 401), std::nullopt, false},
        {"302", storedToken(10), true, tokenReply("{}", 302, {{"Location", "https://api.example.test/elsewhere"}}),
         std::nullopt, false},
        {"500", storedToken(10), true, tokenReply("{}", 500), std::nullopt, false},
        {"not JSON", storedToken(10), true, tokenReply("<html>"), std::nullopt, false},
        {"expires_in as a string", storedToken(10), true, tokenReply(R"({"access_token":"AT-2","expires_in":"3600"})"),
         std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness for each case, so stored values and the request count do not carry over.
        Harness h;
        if (c.stored)
            h.store->values.insert(QStringLiteral("basecamp:token"), *c.stored);
        else
            h.store->values.remove(QStringLiteral("basecamp:token"));
        if (!c.clientSecret)
            h.store->values.remove(QStringLiteral("basecamp:client-secret"));
        h.server.onRaw(QStringLiteral("/authorization/token"), c.reply);
        // Copied before the call, so that a failed refresh can be shown to have changed nothing.
        const auto before = h.store->values;
        // The client and token share the harness clock: one computes the new expiry from it, the
        // other the time left.
        auto client = std::make_shared<LaunchpadTokenClient>(h.server.options(), oauthBase, h.clock);
        // A failing case runs this twice, for the text and for the kind, so the store must survive
        // both attempts. A successful case runs it once, which is why exactly one request is
        // expected there.
        const auto run = [&] {
            return runTask(BasecampAuth::token(QStringLiteral("client-1"), h.secrets, client, h.clock));
        };
        if (c.result) {
            EXPECT_EQ(run(), *c.result);
        } else {
            EXPECT_EQ(errorText(run), reconnect);
            EXPECT_EQ(errorKind(run), SourceConnectorError::Kind::reconnect);
        }
        if (c.refreshed) {
            const auto seen = h.server.requests();
            ASSERT_EQ(seen.size(), 1);
            // A refresh also sends the client id, the secret and the redirect address, sorted and
            // encoded like the sign-in form.
            EXPECT_EQ(seen[0].body,
                      QByteArray("client_id=client-1&client_secret=client-secret&redirect_uri=http%3A%2F%2F"
                                 "127.0.0.1%3A47815%2Fbasecamp%2Fcallback&refresh_token=RT-1&type=refresh"));
            // The reply kept the refresh token it did not repeat.
            EXPECT_EQ(BasecampToken::decode(h.store->values.value("basecamp:token").toUtf8()),
                      (BasecampToken{"AT-2", "RT-1", now.addSecs(3600)}));
        } else {
            EXPECT_EQ(h.store->values, before) << "the stored values stay byte for byte";
        }
        // A token served from the store must cost no request. Failed cases are left out, as some
        // of them do reach the endpoint.
        if (!c.refreshed && c.result) {
            EXPECT_EQ(h.server.count(), 0);
        }
    }
}

TEST(BasecampAuth, StoredFormAndTimeBase)
{
    // Members the decoder does not know, such as x, are ignored.
    const BasecampToken zero = BasecampToken::decode(R"({"accessToken":"a","refreshToken":"r","expiresAt":0,"x":1})");
    // The stored expiry counts seconds from the start of 2001 in UTC, not from 1970. Mixing up the
    // two would shift each expiry by 31 years.
    EXPECT_EQ(zero.expiresAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()));
    const BasecampToken token{"a", "r", now.addMSecs(250)};
    // The stored form has its own member names, unlike the endpoint's access_token style, and
    // writes them in sorted order. The 250 ms become .25, so encoding and decoding give back an
    // equal token.
    EXPECT_EQ(token.encode(), QByteArray(R"({"accessToken":"a","expiresAt":721692800.25,"refreshToken":"r"})"));
    EXPECT_EQ(BasecampToken::decode(token.encode()), token);
    // Stored tokens are checked as strictly as replies: an expiry out of range, or a null where a
    // value is needed, throws and gives no half-filled token.
    for (const char *bad : {R"({"accessToken":"a","refreshToken":"r","expiresAt":1e300})",
                            R"({"accessToken":"a","refreshToken":"r","expiresAt":null})",
                            R"({"accessToken":"a","refreshToken":null,"expiresAt":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)BasecampToken::decode(bad), Json::JsonError);
    }
}

TEST(BasecampAuth, RefusedConnectionIsReconnect)
{
    ConnectorKit::URLSessionTransport::Options options;
    // Points the client at an address that refuses the connection, so no HTTP reply ever exists.
    options.connectTo = CorvickTest::TlsTestServer::refusingConnectTo();
    options.caFile = CorvickTest::TestCertificates::shared().caFile;
    LaunchpadTokenClient client(options, oauthBase);
    // A failure to connect gives the same kind as a bad reply, so callers handle both in one way.
    // The form can stay incomplete, since it never reaches a server.
    EXPECT_EQ(errorKind([&] {
                  runTask(client.exchange({{"type", "refresh"}}));
              }),
              SourceConnectorError::Kind::reconnect);
}

} // namespace
} // namespace BasecampAuthTestsFile
