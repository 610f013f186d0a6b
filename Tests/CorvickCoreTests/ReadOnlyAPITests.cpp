// The guarded GET client against the loopback TLS server: guards, request shape, the pass budget
// and cache, status mapping and the rate-limit wait.
#include "SlackTestSupport.hpp"

#include "CorvickCore/SourceConnector/ReadOnlyAPI.hpp"

#include <gtest/gtest.h>

namespace ReadOnlyAPITestsFile {
namespace {

using namespace Corvick;
using namespace SlackTest;
using CorvickTest::runTask;
using CorvickTest::TlsTestServer;
using Kind = SourceConnectorError::Kind;

struct Client
{
    ManualClock clock{now};
    FakeSlack server;
    ReadOnlyAPI api{base, QStringLiteral("Slack"), server.transport(),
                    [](const QString &path) { return path != QLatin1String("chat.postMessage"); }, clock};

    Client() { server.on(QStringLiteral("auth.test"), R"({"ok":true})"); }
    ConnectorKit::HTTPResponse get(const QString &path, QMap<QString, QString> query = {},
                                   std::optional<QString> userAgent = std::nullopt,
                                   const QString &method = QStringLiteral("GET"))
    {
        return runTask(api.get(path, token, std::move(query), std::move(userAgent), method));
    }
    std::optional<Kind> failure(const QString &path, QMap<QString, QString> query = {},
                                const QString &method = QStringLiteral("GET"))
    {
        return errorKind([&] { get(path, std::move(query), std::nullopt, method); });
    }
};

TEST(ReadOnlyAPI, GuardsRefuseBeforeAnythingIsSent)
{
    Client c;
    const std::vector<std::pair<QString, QString>> refused{
        {"auth.test", "get"},  {"auth.test", "POST"},    {"chat.postMessage", "GET"},
        {"../admin", "GET"},   {"a/../b", "GET"},        {"https://evil.test/x", "GET"},
        {"/auth.test", "GET"}, {"auth.test?x=1", "GET"}, {"auth%2Etest", "GET"},
    };
    for (const auto &[path, method] : refused)
        EXPECT_EQ(c.failure(path, {}, method), Kind::forbidden) << path.toStdString() << " " << method.toStdString();
    EXPECT_EQ(c.server.count(), 0);
}

TEST(ReadOnlyAPI, RequestShape)
{
    Client c;
    c.server.on(QStringLiteral("x/y z.json"), R"({"ok":true})");
    c.get(QStringLiteral("auth.test"),
          {{"limit", "200"}, {"channel", "C1"}, {"cursor", "dXNlcjpVMDYxTkZUVDI="}, {"q", "a b&c/é"}});
    c.get(QStringLiteral("x/y z.json"), {}, QStringLiteral("Corvick (sam@example.com)"));
    const auto requests = c.server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].target,
              QByteArray("/api/auth.test?channel=C1&cursor=dXNlcjpVMDYxTkZUVDI%3D&limit=200&q=a%20b%26c%2F%C3%A9"));
    EXPECT_EQ(requests[0].headers.value("authorization"), QByteArray("Bearer ") + token.toLatin1());
    EXPECT_EQ(requests[0].headers.value("accept"), QByteArray("application/json"));
    EXPECT_FALSE(requests[0].headers.contains("user-agent"));
    EXPECT_EQ(requests[1].target, QByteArray("/api/x/y%20z.json"));
    EXPECT_EQ(requests[1].headers.value("user-agent"), QByteArray("Corvick (sam@example.com)"));
}

TEST(ReadOnlyAPI, BudgetAndCacheOfAPass)
{
    Client c;
    for (int i = 0; i < 5; ++i)
        c.get(QStringLiteral("auth.test"));
    EXPECT_EQ(c.server.count(), 5) << "outside a pass every read is sent";
    EXPECT_EQ(c.api.cachedCount(), 0);

    c.api.beginCollection(false);
    c.server.onRaw(QStringLiteral("auth.test"), TlsTestServer::response(500), {{"n", "0"}});
    EXPECT_EQ(c.failure(QStringLiteral("auth.test"), {{"n", "0"}}), Kind::invalidResponse);
    for (int i = 1; i < ReadOnlyAPI::passBudget; ++i)
        c.get(QStringLiteral("auth.test"), {{"n", QString::number(i)}});
    EXPECT_EQ(c.server.count(), 5 + 35);
    EXPECT_EQ(c.api.remaining(), 0);
    EXPECT_EQ(c.failure(QStringLiteral("auth.test"), {{"n", "35"}}), Kind::deferred);
    // Cached reads cost nothing; the failed one was not cached and cannot be had again.
    for (int i = 1; i < ReadOnlyAPI::passBudget; ++i)
        EXPECT_EQ(c.get(QStringLiteral("auth.test"), {{"n", QString::number(i)}}).body, QByteArray(R"({"ok":true})"));
    EXPECT_EQ(c.failure(QStringLiteral("auth.test"), {{"n", "0"}}), Kind::deferred);
    EXPECT_EQ(c.server.count(), 40);

    c.api.finishCollection();
    EXPECT_EQ(c.api.remaining(), std::nullopt);
    EXPECT_EQ(c.api.cachedCount(), 0);
    c.get(QStringLiteral("auth.test"), {{"n", "1"}});
    EXPECT_EQ(c.server.count(), 41);
}

TEST(ReadOnlyAPI, CacheHoldsAtMost256Replies)
{
    Client c;
    int sent = 0;
    // Passes that keep their reads let the cache grow beyond one budget.
    for (int i = 0; i < ReadOnlyAPI::cacheLimit + 1; ++i) {
        if (i % ReadOnlyAPI::passBudget == 0)
            c.api.beginCollection(true);
        c.get(QStringLiteral("auth.test"), {{"n", QString::number(i)}});
        ++sent;
    }
    EXPECT_EQ(c.api.cachedCount(), ReadOnlyAPI::cacheLimit);
    c.api.beginCollection(true);
    c.get(QStringLiteral("auth.test"), {{"n", "0"}});
    EXPECT_EQ(c.server.count(), sent) << "a kept read is served from the cache";
    c.get(QStringLiteral("auth.test"), {{"n", QString::number(ReadOnlyAPI::cacheLimit)}});
    EXPECT_EQ(c.server.count(), sent + 1) << "the 257th reply was returned but not kept";
    EXPECT_EQ(c.api.remaining(), ReadOnlyAPI::passBudget - 1);
}

TEST(ReadOnlyAPI, NewPassDropsListings)
{
    ManualClock clock(now);
    FakeSlack server;
    for (const char *path : {"my/profile.json", "chats.json", "users.conversations"})
        server.on(QString::fromLatin1(path), "{}");
    ReadOnlyAPI api(
        base, QStringLiteral("Basecamp"), server.transport(), [](const QString &) { return true; }, clock);
    const auto readAll = [&] {
        for (const char *path : {"my/profile.json", "chats.json", "users.conversations"})
            runTask(api.get(QString::fromLatin1(path), token, {}));
    };
    api.beginCollection(false);
    readAll();
    EXPECT_EQ(server.count(), 3);
    api.beginCollection(true);
    readAll();
    EXPECT_EQ(server.count(), 5) << "only the profile read survives";
    EXPECT_EQ(server.calls().mid(3), (QStringList{"chats.json", "users.conversations"}));
    api.beginCollection(false);
    readAll();
    EXPECT_EQ(server.count(), 8);
}

TEST(ReadOnlyAPI, StatusMapping)
{
    struct Case
    {
        QString path;
        int status;
        std::optional<Kind> kind;
    };
    const std::vector<Case> cases{
        {"auth.test", 200, std::nullopt},          {"auth.test", 204, std::nullopt},
        {"auth.test", 401, Kind::reconnect},       {"auth.test", 403, Kind::inaccessible},
        {"my/profile.json", 403, Kind::reconnect}, {"auth.test", 404, Kind::inaccessible},
        {"auth.test", 301, Kind::invalidResponse}, {"auth.test", 500, Kind::invalidResponse},
        {"auth.test", 418, Kind::invalidResponse}, {"auth.test", 429 + 1, Kind::invalidResponse},
    };
    for (const Case &test : cases) {
        Client c;
        c.server.onRaw(test.path, TlsTestServer::response(test.status, {{"Location", "https://api.example.test/x"}}));
        const QString what = test.path + QLatin1Char(' ') + QString::number(test.status);
        EXPECT_EQ(c.failure(test.path), test.kind) << what.toStdString();
        if (test.kind == Kind::reconnect) {
            EXPECT_EQ(errorText([&] { c.get(test.path); }), QStringLiteral("Reconnect Slack"));
        }
    }
    // The app's name comes from the client, whatever its host.
    ManualClock clock(now);
    FakeSlack server;
    server.onRaw(QStringLiteral("auth.test"), TlsTestServer::response(401));
    ReadOnlyAPI basecamp(
        base, QStringLiteral("Basecamp"), server.transport(), [](const QString &) { return true; }, clock);
    EXPECT_EQ(errorText([&] { runTask(basecamp.get(QStringLiteral("auth.test"), token, {})); }),
              QStringLiteral("Reconnect Basecamp"));
}

// A web page answering in the API's place with 200 (a captive portal's sign-in page, a proxy's or
// a maintenance page) is neither data nor a record gone: the sentence says what came back and that
// the next check tries again, for either app, and the page is not kept as the pass's reply.
TEST(ReadOnlyAPI, AWebPageWith200IsNoAnswer)
{
    const struct
    {
        const char *app;
        QList<QPair<QByteArray, QByteArray>> headers;
        const char *body;
    } cases[] = {
        {"Slack", {{"Content-Type", "text/html; charset=utf-8"}}, "<html><body>Sign in to the network</body></html>"},
        {"Basecamp", {{"Content-Type", "text/html"}}, "<!DOCTYPE html><title>Down for maintenance</title>"},
        {"Basecamp", {}, "\n  <!doctype html><html><body>Please log in</body></html>"},
    };
    for (const auto &c : cases) {
        ManualClock clock(now);
        FakeSlack server;
        ReadOnlyAPI api(
            base, QString::fromUtf8(c.app), server.transport(), [](const QString &) { return true; }, clock);
        api.beginCollection(false);
        server.onRaw(QStringLiteral("projects.json"), TlsTestServer::response(200, c.headers, c.body));
        EXPECT_EQ(errorText([&] { runTask(api.get(QStringLiteral("projects.json"), token, {})); }),
                  QString::fromUtf8(c.app) +
                      QStringLiteral(" couldn't answer (a web page came back, HTTP 200); the next check tries again."))
            << c.body;
        server.on(QStringLiteral("projects.json"), R"([])");
        EXPECT_EQ(runTask(api.get(QStringLiteral("projects.json"), token, {})).body, QByteArray("[]")) << c.body;
    }
}

TEST(ReadOnlyAPI, TransportFailureIsInvalidResponse)
{
    ManualClock clock(now);
    ConnectorKit::URLSessionTransport::Options options;
    options.connectTo = TlsTestServer::refusingConnectTo();
    options.caFile = CorvickTest::TestCertificates::shared().caFile;
    ReadOnlyAPI api(
        base, QStringLiteral("Slack"), std::make_shared<ConnectorKit::URLSessionTransport>(options),
        [](const QString &) { return true; }, clock);
    api.beginCollection(false);
    const QString text = errorText([&] { runTask(api.get(QStringLiteral("auth.test"), token, {})); });
    EXPECT_EQ(text, QStringLiteral("Couldn't read the app's response."));
    EXPECT_FALSE(text.contains(token));
    EXPECT_EQ(api.remaining(), ReadOnlyAPI::passBudget - 1) << "a failed request is still charged";
}

TEST(ReadOnlyAPI, RateLimitWait)
{
    struct Case
    {
        const char *retryAfter; // null: no header
        double wait;
    };
    const std::vector<Case> cases{
        {nullptr, 2},
        {"120", 120},
        {"0", 1},
        {"-5", 1},
        {"0.25", 1},
        {"1.5", 1.5},
        {"99999", 3600},                      // capped like the back-off
        {"Tue, 14 Nov 2023 22:12:20 GMT", 1}, // a minute ago
        {"Tue, 14 Nov 2023 22:23:20 GMT", 600},
        {"soon", 2},
        {"1 20", 2},
        {"+7", 7},
        {"0x10", 2},
        {"inf", 2},
        {"nan", 2},
    };
    for (const Case &test : cases) {
        Client c;
        QList<QPair<QByteArray, QByteArray>> headers;
        if (test.retryAfter)
            headers.append(qMakePair(QByteArray("Retry-After"), QByteArray(test.retryAfter)));
        c.server.onRaw(QStringLiteral("auth.test"), TlsTestServer::response(429, headers));
        SourceConnectorError::Kind kind{};
        QDateTime notBefore;
        try {
            c.get(QStringLiteral("auth.test"));
        } catch (const SourceConnectorError &error) {
            kind = error.kind();
            notBefore = error.notBefore();
        }
        const char *label = test.retryAfter ? test.retryAfter : "(none)";
        EXPECT_EQ(kind, Kind::rateLimited) << label;
        EXPECT_EQ(now.msecsTo(notBefore), qint64(test.wait * 1000)) << label;
        EXPECT_EQ(c.api.notBefore(), notBefore) << label;
    }
}

TEST(ReadOnlyAPI, BackOffGrowsAndResetsAndWaitRefusesCachedReads)
{
    Client c;
    c.server.onRaw(QStringLiteral("auth.test"), TlsTestServer::response(429), {{"limited", "1"}});
    const QMap<QString, QString> limited{{"limited", "1"}};
    QList<qint64> waits;
    for (int i = 0; i < 12; ++i) {
        c.failure(QStringLiteral("auth.test"), limited);
        waits.append(c.clock.now().secsTo(c.api.notBefore()));
        c.clock.set(c.api.notBefore());
    }
    EXPECT_EQ(waits, (QList<qint64>{2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 2048}));
    EXPECT_EQ(c.api.rateLimitFailures(), 12);

    c.api.beginCollection(false);
    c.get(QStringLiteral("auth.test"));
    EXPECT_EQ(c.api.rateLimitFailures(), 0) << "a success resets the back-off";
    c.failure(QStringLiteral("auth.test"), limited);
    EXPECT_EQ(c.clock.now().secsTo(c.api.notBefore()), 2);
    const qsizetype sent = c.server.count();
    // While the wait lasts nothing is sent, not even a read the pass holds in its cache.
    EXPECT_EQ(c.failure(QStringLiteral("auth.test")), Kind::rateLimited);
    EXPECT_EQ(c.server.count(), sent);
    c.clock.advanceSeconds(2);
    c.get(QStringLiteral("auth.test"));
    EXPECT_EQ(c.server.count(), sent) << "served from the cache once the wait is over";
}

} // namespace
} // namespace ReadOnlyAPITestsFile
