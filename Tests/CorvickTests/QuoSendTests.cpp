// Sending a text over the phone line and reconciling a send of unknown outcome, against the fake
// service: the exact request, the outcomes and how many POSTs reached the server.
#include "CorvickCore/PhoneLine/QuoSource.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "QuoTestSupport.hpp"

namespace QuoSendTestsFile {
namespace {

using namespace Corvick;
using namespace CorvickTest;

SendRequest textRequest(const QString &body = QStringLiteral("On my way"))
{
    SendRequest request;
    request.action = QStringLiteral("send");
    request.step.id = QStringLiteral("S1");
    request.step.loopID = QStringLiteral("L1");
    request.step.channel = Channel::text;
    request.step.sender = QStringLiteral("PN1");
    request.step.to = QStringLiteral("+15550001111");
    request.step.body = body;
    return request;
}

std::shared_ptr<GatewayToken> tokenFor(const SendRequest &request)
{
    return std::make_shared<GatewayToken>(QStringLiteral("claim-1"), request.hash());
}

qsizetype posts(const TlsTestServer &server)
{
    qsizetype count = 0;
    for (const SeenRequest &request : server.requests())
        count += request.method == "POST" ? 1 : 0;
    return count;
}

struct Outcome
{
    std::optional<QString> id;
    std::optional<SendOutcome> failure;
    QString description;
};

Outcome sendThrough(QuoSource &client, const SendRequest &request)
{
    Outcome outcome;
    try {
        outcome.id = runTask(client.send(request, tokenFor(request)));
    } catch (const SendFailure &failure) {
        outcome.failure = failure.outcome();
        outcome.description = failure.description();
    }
    return outcome;
}

TEST(QuoSend, TheRequestIsOnePostWithExactlyThreeKeys)
{
    QuoService service;
    service.queue("/v1/messages", TlsTestServer::response(202, {}, R"({"data":{"id":"AC9","status":"queued"}})"));
    auto client = service.client();
    const SendRequest request = textRequest(QStringLiteral("Gate code is 4/5 \"B\""));
    EXPECT_EQ(sendThrough(*client, request).id, QStringLiteral("AC9"));
    const QList<SeenRequest> seen = service.server.requests();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, QByteArray("POST"));
    EXPECT_EQ(seen[0].target, QByteArray("/v1/messages"));
    EXPECT_EQ(seen[0].headers.value("authorization"), QByteArray("key-123"));
    EXPECT_EQ(seen[0].headers.value("content-type"), QByteArray("application/json"));
    EXPECT_FALSE(seen[0].headers.contains("quo-api-version"));
    EXPECT_EQ(seen[0].body, QByteArray(R"({"content":"Gate code is 4/5 \"B\"","from":"PN1","to":["+15550001111"]})"));
}

TEST(QuoSend, TheNumberGoesInTheFormTheLineTakesHoweverItIsSpelled)
{
    // The spellings a card, People or projects.json may hold; a short code goes as it is.
    const struct
    {
        const char *to;
        const char *sent;
    } cases[] = {
        {"+1 555 000 1111", "+15550001111"}, {"(555) 000-1111", "+15550001111"},    {"1-555-000-1111", "+15550001111"},
        {"+15550001111", "+15550001111"},    {"+44 20 7946 0958", "+442079460958"}, {"20032", "20032"},
    };
    for (const auto &c : cases) {
        QuoService service;
        service.queue("/v1/messages", TlsTestServer::response(202, {}, R"({"data":{"id":"AC9","status":"queued"}})"));
        auto client = service.client();
        SendRequest request = textRequest();
        request.step.to = QString::fromUtf8(c.to);
        EXPECT_EQ(sendThrough(*client, request).id, QStringLiteral("AC9")) << c.to;
        const QList<SeenRequest> seen = service.server.requests();
        ASSERT_EQ(seen.size(), 1) << c.to;
        EXPECT_EQ(seen[0].body, QByteArray(R"({"content":"On my way","from":"PN1","to":[")") + c.sent + "\"]}") << c.to;
    }

    // A send of unknown outcome is found again under the number the line was given.
    SendAttempt attempt;
    attempt.at = QDateTime::fromString(QStringLiteral("2026-03-04T12:00:00.000Z"), Qt::ISODateWithMs);
    attempt.outcome = SendOutcome::unknown;
    SendRequest request = textRequest();
    request.step.to = QStringLiteral("+1 555 000 1111");
    QuoService service;
    service.queue("/messages", ok(page({msg({.id = "A1",
                                             .createdAt = "2026-03-04T12:00:01.000Z",
                                             .direction = "outgoing",
                                             .status = "delivered",
                                             .to = QStringList{QStringLiteral("+15550001111")},
                                             .text = "On my way",
                                             .line = "PN1"})})));
    auto client = service.client();
    EXPECT_EQ(runTask(client->reconcile(attempt, request)), Reconciliation::accepted(QStringLiteral("A1")));
}

TEST(QuoSend, OutcomesByAnswer)
{
    struct Case
    {
        const char *name;
        QByteArray reply;
        std::optional<QString> id;
        std::optional<SendOutcome> failure;
        const char *description;
    };
    const QList<Case> cases{
        {"2xx, empty body", TlsTestServer::response(200), std::nullopt, std::nullopt, ""},
        {"2xx, numeric id", TlsTestServer::response(201, {}, R"({"data":{"id":17}})"), std::nullopt, std::nullopt, ""},
        {"2xx, not JSON", TlsTestServer::response(200, {}, "<html>ok</html>"), std::nullopt, std::nullopt, ""},
        {"422 with a message", TlsTestServer::response(422, {}, R"({"message":"Invalid recipient"})"), std::nullopt,
         SendOutcome::failed, "Invalid recipient"},
        {"404 without a body", TlsTestServer::response(404), std::nullopt, SendOutcome::failed,
         "Quo send failed (HTTP 404)"},
        {"500 with HTML", TlsTestServer::response(500, {}, "<html>oops</html>"), std::nullopt, SendOutcome::unknown,
         "Quo send failed (HTTP 500)"},
        {"503 with a message", TlsTestServer::response(503, {}, R"({"message":"Try later"})"), std::nullopt,
         SendOutcome::unknown, "Try later"},
        {"302", TlsTestServer::response(302, {{"Location", "https://api.example.test/v1/other"}}), std::nullopt,
         SendOutcome::unknown, "Quo send failed (HTTP 302)"},
    };
    for (const Case &c : cases) {
        QuoService service;
        service.queue("/v1/messages", c.reply);
        auto client = service.client();
        const Outcome outcome = sendThrough(*client, textRequest());
        EXPECT_EQ(outcome.id, c.id) << c.name;
        EXPECT_EQ(outcome.failure, c.failure) << c.name;
        EXPECT_EQ(outcome.description, QString::fromUtf8(c.description)) << c.name;
        EXPECT_EQ(posts(service.server), 1) << c.name; // never retried, no redirect followed
    }
}

TEST(QuoSend, NothingLeavesTwiceAndFailedMeansNotSent)
{
    {
        // The connection drops once the body is in: it may have gone out.
        QuoService service;
        service.queue("/v1/messages", TlsTestServer::hangUp());
        auto client = service.client();
        EXPECT_EQ(sendThrough(*client, textRequest()).failure, SendOutcome::unknown);
        EXPECT_EQ(posts(service.server), 1);
    }
    {
        // No answer within the time-out after connecting.
        QuoService service;
        TlsTestServer silent([](const SeenRequest &) -> std::optional<QByteArray> { return std::nullopt; });
        QuoSource::Services services = service.services(0.5);
        ConnectorKit::URLSessionTransport::Options options;
        options.connectTo = silent.connectTo();
        options.caFile = TestCertificates::shared().caFile;
        services.sends = std::make_shared<SendTransport>(options);
        QuoSource client(QStringLiteral("key-123"), QString(), QStringLiteral("https://api.example.test"), services);
        EXPECT_EQ(sendThrough(client, textRequest()).failure, SendOutcome::unknown);
        EXPECT_EQ(posts(silent), 1);
    }
    {
        // Nobody listens: nothing can have been sent.
        QuoService service;
        QuoSource::Services services = service.services();
        ConnectorKit::URLSessionTransport::Options options;
        options.connectTo = TlsTestServer::refusingConnectTo();
        options.caFile = TestCertificates::shared().caFile;
        services.sends = std::make_shared<SendTransport>(options);
        QuoSource client(QStringLiteral("key-123"), QString(), QStringLiteral("https://api.example.test"), services);
        EXPECT_EQ(sendThrough(client, textRequest()).failure, SendOutcome::failed);
    }
    {
        // A spent token: its failure comes before any request.
        QuoService service;
        auto client = service.client();
        const SendRequest request = textRequest();
        auto token = tokenFor(request);
        token->markUsed();
        EXPECT_EQ(failureOf(client->send(request, token)), QStringLiteral("Invalid or used gateway token."));
        // A token for another text does not redeem either.
        EXPECT_EQ(failureOf(client->send(textRequest(QStringLiteral("Other")), tokenFor(request))),
                  QStringLiteral("Invalid or used gateway token."));
        EXPECT_TRUE(service.server.requests().isEmpty());
    }
}

TEST(QuoReconcile, MatchesTheOutgoingTextBackToTheAttempt)
{
    SendAttempt attempt;
    attempt.at = QDateTime::fromString(QStringLiteral("2026-03-04T12:00:00.000Z"), Qt::ISODateWithMs);
    attempt.outcome = SendOutcome::unknown;
    const SendRequest request = textRequest();
    auto outgoing = [](const QString &id, const QString &at, const QString &status,
                       const QString &line = QStringLiteral("PN1"), const QString &to = QStringLiteral("+15550001111"),
                       const QString &text = QStringLiteral("On my way")) {
        return msg({.id = id,
                    .createdAt = at,
                    .direction = "outgoing",
                    .status = status,
                    .to = QStringList{to},
                    .text = text,
                    .line = line});
    };
    const QString after = QStringLiteral("2026-03-04T12:00:01.000Z");
    const QString cutoff = QStringLiteral("2026-03-04T11:59:58.000Z");
    struct Case
    {
        const char *name;
        QJsonArray items;
        Reconciliation expected;
    };
    const QList<Case> cases{
        {"delivered", {outgoing("A1", after, "delivered")}, Reconciliation::accepted(QStringLiteral("A1"))},
        {"sent, newest first wins",
         {outgoing("A2", after, "sent"), outgoing("A1", "2026-03-04T11:59:59.000Z", "failed")},
         Reconciliation::accepted(QStringLiteral("A2"))},
        {"queued", {outgoing("A1", after, "queued")}, Reconciliation::stillUnknown()},
        {"failed is never notSent", {outgoing("A1", after, "failed")}, Reconciliation::stillUnknown()},
        {"other line", {outgoing("A1", after, "delivered", QStringLiteral("PN2"))}, Reconciliation::stillUnknown()},
        {"other number",
         {outgoing("A1", after, "delivered", QStringLiteral("PN1"), QStringLiteral("+15550002222"))},
         Reconciliation::stillUnknown()},
        {"other text",
         {outgoing("A1", after, "delivered", QStringLiteral("PN1"), QStringLiteral("+15550001111"),
                   QStringLiteral("On my way!"))},
         Reconciliation::stillUnknown()},
        {"at the cutoff", {outgoing("A1", cutoff, "delivered")}, Reconciliation::stillUnknown()},
        {"incoming", {incoming("A1", after, "+15550001111", "On my way")}, Reconciliation::stillUnknown()},
    };
    for (const Case &c : cases) {
        QuoService service;
        service.queue("/messages", ok(page(c.items)));
        auto client = service.client();
        EXPECT_EQ(runTask(client->reconcile(attempt, request)), c.expected) << c.name;
        EXPECT_EQ(service.targets(), QList<QByteArray>{"/messages?limit=50"}) << c.name;
    }
}

TEST(QuoReconcile, PagesBackToTheCutoffAndAtMostTen)
{
    SendAttempt attempt;
    attempt.at = QDateTime::fromString(QStringLiteral("2026-03-04T12:00:00.000Z"), Qt::ISODateWithMs);
    const QDateTime top = QDateTime::fromString(QStringLiteral("2026-03-04T13:00:00Z"), Qt::ISODate);
    auto fullPage = [&top](int index) {
        QJsonArray items;
        for (int i = 0; i < 50; ++i)
            items.append(incoming(QStringLiteral("m%1").arg(index * 50 + i), Fmt::iso(top.addSecs(-(index * 50 + i))),
                                  "+15550003333"));
        return ok(page(items, QStringLiteral("p%1").arg(index + 1)));
    };
    {
        // The match is on the second page; the older message after it ends the reading.
        QuoService service;
        service.queue("/messages?limit=50", fullPage(0));
        service.queue("/messages?after=p1&limit=50",
                      ok(page({msg({.id = "A1",
                                    .createdAt = "2026-03-04T12:00:00.500Z",
                                    .direction = "outgoing",
                                    .status = "delivered",
                                    .to = QStringList{"+15550001111"},
                                    .text = "On my way"}),
                               incoming("old", "2026-03-04T11:00:00.000Z", "+15550001111")},
                              QStringLiteral("p2"))));
        auto client = service.client();
        EXPECT_EQ(runTask(client->reconcile(attempt, textRequest())), Reconciliation::accepted(QStringLiteral("A1")));
        EXPECT_EQ(service.targets().size(), 2);
    }
    {
        QuoService service;
        for (int p = 0; p < 12; ++p)
            service.queue("/messages", fullPage(p));
        auto client = service.client();
        EXPECT_EQ(runTask(client->reconcile(attempt, textRequest())), Reconciliation::stillUnknown());
        EXPECT_EQ(service.targets().size(), 10);
    }
    {
        QuoService service;
        service.queue("/messages", TlsTestServer::response(500));
        auto client = service.client();
        EXPECT_EQ(failureOf(client->reconcile(attempt, textRequest())),
                  QStringLiteral("Quo /messages returned HTTP 500"));
    }
}

} // namespace
} // namespace QuoSendTestsFile
