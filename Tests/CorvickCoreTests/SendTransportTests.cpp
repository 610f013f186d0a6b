// The send transport against a loopback TLS server: any status is an answer, and a failure says
// whether the message may have left.
#include "CorvickCore/Gateway/SendTransport.hpp"

#include "TestSupport/TestSupport.hpp"
#include "TestSupport/TlsTestServer.hpp"

namespace SendTransportTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::TlsTestServer;

ConnectorKit::URLSessionTransport::Options trusted(const QStringList &connectTo)
{
    ConnectorKit::URLSessionTransport::Options options;
    options.connectTo = connectTo;
    options.caFile = CorvickTest::TestCertificates::shared().caFile;
    return options;
}

ConnectorKit::ExchangeRequest post(const char *path, double timeout = 10)
{
    ConnectorKit::ExchangeRequest request;
    request.url = QStringLiteral("https://api.example.test") + QLatin1String(path);
    request.headers = {{QStringLiteral("Authorization"), QStringLiteral("key-1")},
                       {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    request.body = R"({"content":"On my way","from":"+15550009999","to":["+15550001111"]})";
    request.timeout = timeout;
    return request;
}

// The outcome a failing request is given, or nothing when it answered.
std::optional<SendOutcome> failureOf(SendTransport &transport, ConnectorKit::ExchangeRequest request)
{
    try {
        CorvickTest::runTask(transport.data(std::move(request)));
    } catch (const SendFailure &failure) {
        EXPECT_FALSE(failure.description().isEmpty());
        return failure.outcome();
    }
    return std::nullopt;
}

TEST(SendTransport, AnyStatusIsAnAnswerThatTheCallerJudges)
{
    TlsTestServer server([](const CorvickTest::SeenRequest &r) -> std::optional<QByteArray> {
        if (r.target == "/moved")
            return TlsTestServer::response(302, {{"Location", "https://api.example.test/elsewhere"}});
        return TlsTestServer::response(500, {}, "busy");
    });
    SendTransport transport(trusted(server.connectTo()));
    const ConnectorKit::HTTPResponse response = CorvickTest::runTask(transport.data(post("/v1/messages")));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, QByteArray("busy"));
    // (A transport of its own: the test server does not read bodies, so it cannot share a connection.)
    SendTransport second(trusted(server.connectTo()));
    EXPECT_EQ(CorvickTest::runTask(second.data(post("/moved"))).status, 302); // not followed
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().first().method, QByteArray("POST"));
    EXPECT_EQ(server.requests().first().headers.value("content-type"), QByteArray("application/json"));

    EXPECT_EQ(SendTransport::statusOutcome(201), SendOutcome::accepted);
    EXPECT_EQ(SendTransport::statusOutcome(503), SendOutcome::unknown);
    EXPECT_EQ(SendTransport::statusOutcome(400), SendOutcome::failed);
}

TEST(SendTransport, FailuresSayWhetherTheMessageMayHaveLeft)
{
    TlsTestServer server([](const CorvickTest::SeenRequest &) -> std::optional<QByteArray> { return std::nullopt; });
    {
        // Nobody listens: nothing can have been sent.
        SendTransport transport(trusted(TlsTestServer::refusingConnectTo()));
        EXPECT_EQ(failureOf(transport, post("/v1/messages")), SendOutcome::failed);
    }
    {
        // The request went out and no answer came: it may have been acted on.
        SendTransport transport(trusted(server.connectTo()));
        EXPECT_EQ(failureOf(transport, post("/v1/messages", 0.5)), SendOutcome::unknown);
    }
    {
        // The TLS handshake failed after the connection was made.
        ConnectorKit::URLSessionTransport::Options untrusted;
        untrusted.connectTo = server.connectTo();
        SendTransport transport(untrusted);
        EXPECT_EQ(failureOf(transport, post("/v1/messages")), SendOutcome::unknown);
    }
    {
        // A header that would smuggle a second one is refused before anything is sent.
        SendTransport transport(trusted(server.connectTo()));
        ConnectorKit::ExchangeRequest request = post("/v1/messages");
        request.headers.insert(QStringLiteral("Authorization"), QStringLiteral("key\r\nX-Other: 1"));
        EXPECT_EQ(failureOf(transport, request), SendOutcome::failed);
    }
    // Work before the send cannot have sent anything.
    try {
        (void)SendPreparation::run([]() -> int { throw CorvickError(QStringLiteral("No API key.")); });
        ADD_FAILURE() << "no failure";
    } catch (const SendFailure &failure) {
        EXPECT_EQ(failure.outcome(), SendOutcome::failed);
        EXPECT_EQ(failure.description(), QStringLiteral("No API key."));
    }
}

} // namespace
} // namespace SendTransportTestsFile
