// The libcurl transport against a real loopback TLS server.
#include "ConnectorTestSupport.hpp"
#include "TestSupport/TlsTestServer.hpp"

#include "ConnectorKit/Runtime/Transport.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

namespace TransportTestsFile {
namespace {

using namespace ConnectorKit;
using ConnectorTest::errorOf;
using CorvickTest::runTask;
using CorvickTest::SeenRequest;
using CorvickTest::TlsTestServer;

// The URL always names api.example.test. Transports built with connectTo take the connection to
// the local server instead, so the host name in the request stays realistic.
GetRequest request(const char *path, double timeout = 10,
                   QMap<QString, QString> headers = {{"Accept", "application/json"}})
{
    return RequestBuilder::direct(QStringLiteral("https://api.example.test") + QLatin1String(path), headers, timeout);
}

// Two options make the loopback server reachable: connectTo redirects the connection, and caFile
// supplies the authority that signed the server's certificate. The tests that need a failure leave
// one out or replace it.
URLSessionTransport transportFor(const TlsTestServer &server)
{
    URLSessionTransport::Options options;
    options.connectTo = server.connectTo();
    options.caFile = CorvickTest::TestCertificates::shared().caFile;
    return URLSessionTransport(options);
}

// Runs the read to its end and returns the response; a failure leaves as an exception, which the
// tests catch through errorOf or a try block.
HTTPResponse fetch(Transport &transport, GetRequest r, CancelToken cancel = {})
{
    return runTask(transport.get(std::move(r), std::move(cancel)));
}

TEST(Transport, ReturnsStatusHeadersAndBody)
{
    TlsTestServer server([](const auto &) {
        // Vary is sent twice on purpose: repeated headers must be joined in order, giving "a, b"
        // below.
        return TlsTestServer::response(200, {{"X-Total", "3"}, {"Set-Cookie", "s=1"}, {"Vary", "a"}, {"Vary", "b"}},
                                       R"({"ok":true})");
    });
    URLSessionTransport transport = transportFor(server);
    const HTTPResponse r =
        fetch(transport, request("/v1/items?q=1", 10, {{"Accept", "application/json"}, {"X-Key", "k"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray(R"({"ok":true})"));
    EXPECT_EQ(r.header("x-total"), QStringLiteral("3"));
    EXPECT_EQ(r.header("X-TOTAL"), QStringLiteral("3"));
    EXPECT_EQ(r.header("vary"), QStringLiteral("a, b"));
    // A header the server did not send gives an empty result, distinct from one with an empty
    // value.
    EXPECT_FALSE(r.header("retry-after"));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, QByteArray("GET"));
    EXPECT_EQ(seen[0].target, QByteArray("/v1/items?q=1"));
    // The Host header keeps the name from the URL although the connection went to the loopback
    // server.
    EXPECT_EQ(seen[0].headers.value("host"), QByteArray("api.example.test"));
    EXPECT_EQ(seen[0].headers.value("x-key"), QByteArray("k"));
}

TEST(Transport, NoRedirectNoCookieNoCache)
{
    // The default answer invites both behaviours under test: a cookie valid for every path, and a
    // body that may be cached for 600 seconds.
    TlsTestServer server([](const SeenRequest &r) {
        if (r.target == "/redirect")
            return TlsTestServer::response(302, {{"Location", "https://api.example.test/elsewhere"}});
        if (r.target == "/limited")
            return TlsTestServer::response(429, {{"Retry-After", "7"}});
        return TlsTestServer::response(200, {{"Set-Cookie", "session=abc; Path=/"}, {"Cache-Control", "max-age=600"}},
                                       "{}");
    });
    URLSessionTransport transport = transportFor(server);

    const HTTPResponse redirect = fetch(transport, request("/redirect"));
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.header("Location"), QStringLiteral("https://api.example.test/elsewhere"));
    // A followed redirect would have produced a second request, for /elsewhere.
    ASSERT_EQ(server.requests().size(), 1);

    fetch(transport, request("/same"));
    fetch(transport, request("/same"));
    const auto seen = server.requests();
    // One redirect plus two reads of /same. A cached answer would leave the count at two, and the
    // ASSERT keeps seen[2] in range.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[2].target, QByteArray("/same"));
    // The first /same set a cookie, so this second one is where a remembered cookie would show.
    EXPECT_FALSE(seen[2].headers.contains("cookie"));

    const HTTPResponse limited = fetch(transport, request("/limited"));
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.header("retry-after"), QStringLiteral("7"));
}

TEST(Transport, IgnoresProxiesFromTheEnvironment)
{
    TlsTestServer server([](const auto &) { return TlsTestServer::response(200, {}, "{}"); });
    URLSessionTransport transport = transportFor(server);
    // libcurl reads both variables by itself: one for https URLs, the other as the fallback for
    // any scheme. If either were honoured, the request would go to port 9 on this machine instead
    // of the test server.
    qputenv("https_proxy", "http://127.0.0.1:9");
    qputenv("ALL_PROXY", "http://127.0.0.1:9");
    const HTTPResponse r = fetch(transport, request("/x"));
    qunsetenv("https_proxy");
    qunsetenv("ALL_PROXY");
    EXPECT_EQ(r.status, 200);
}

TEST(Transport, Failures)
{
    // Returning nullopt leaves the request unanswered, so only the client's own limit can end it.
    // Any other path gets 4096 bytes, enough to exceed the body limit set below.
    TlsTestServer server([](const SeenRequest &r) -> std::optional<QByteArray> {
        if (r.target == "/silent")
            return std::nullopt;
        return TlsTestServer::response(200, {}, QByteArray(4096, 'x'));
    });
    {
        URLSessionTransport transport = transportFor(server);
        // The time limit has its own message; the other three failures in this test share the
        // generic one.
        EXPECT_EQ(errorOf([&] { fetch(transport, request("/silent", 0.3)); }), QStringLiteral("Request timed out"));
    }
    {
        // The server's certificate is not trusted without the test CA.
        URLSessionTransport::Options options;
        options.connectTo = server.connectTo();
        URLSessionTransport transport(options);
        EXPECT_EQ(errorOf([&] { fetch(transport, request("/x")); }), QStringLiteral("GET transport failed"));
    }
    {
        URLSessionTransport::Options options;
        options.connectTo = server.connectTo();
        options.caFile = CorvickTest::TestCertificates::shared().caFile;
        // The 4096-byte answer exceeds this limit, so the read fails as a whole instead of
        // returning a shortened body.
        options.maxBodyBytes = 1000;
        URLSessionTransport transport(options);
        EXPECT_EQ(errorOf([&] { fetch(transport, request("/big")); }), QStringLiteral("GET transport failed"));
    }
    {
        URLSessionTransport::Options options;
        // Here the failure comes before TLS or HTTP: the connection itself is refused.
        options.connectTo = TlsTestServer::refusingConnectTo();
        URLSessionTransport transport(options);
        EXPECT_EQ(errorOf([&] { fetch(transport, request("/x")); }), QStringLiteral("GET transport failed"));
    }
}

TEST(Transport, AHandleUsedAgainKeepsNothingOfItsLastRequest)
{
    TlsTestServer server([](const SeenRequest &r) -> std::optional<QByteArray> {
        if (r.target == "/silent")
            return std::nullopt;
        return TlsTestServer::response(200, {}, r.target == "/big" ? QByteArray(4096, 'x') : QByteArray("{}"));
    });
    URLSessionTransport::Options options;
    options.connectTo = server.connectTo();
    options.caFile = CorvickTest::TestCertificates::shared().caFile;
    // The limit lets "{}" through and stops the 4096-byte answer, so one transport can fail and
    // then succeed with the same options.
    options.maxBodyBytes = 1000;
    URLSessionTransport transport(options);
    // One request after another: each takes the handle the one before gave back.
    EXPECT_EQ(errorOf([&] {
                  fetch(transport, request("/silent", 0.3, {{"X-Key", "k"}}));
              }),
              QStringLiteral("Request timed out"));
    EXPECT_EQ(errorOf([&] { fetch(transport, request("/big")); }), QStringLiteral("GET transport failed"));
    // The two failures leave behind what could leak into this request: a 0.3 second limit, an
    // X-Key header and a partly received body. Status, body and headers together show that none of
    // it stayed.
    const HTTPResponse after = fetch(transport, request("/after"));
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body, QByteArray("{}"));
    const auto seen = server.requests();
    // Calling last() on an empty list is invalid, so the test has to stop here if nothing arrived.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last().target, QByteArray("/after"));
    EXPECT_FALSE(seen.last().headers.contains("x-key"));
}

TEST(Transport, CancelEndsAWaitingTransfer)
{
    TlsTestServer server([](const auto &) -> std::optional<QByteArray> { return std::nullopt; });
    URLSessionTransport transport = transportFor(server);
    CancelSource cancel;
    // Cancel once the server has the request in hand, so the transfer is surely in flight.
    QTimer poll;
    // The timer fires on the event loop while fetch is waiting. Cancelling before the call instead
    // would test a token that is already cancelled, not a running transfer.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!server.requests().isEmpty())
            cancel.cancel();
    });
    poll.start(5);
    bool cancelled = false;
    try {
        // With a limit of 60 seconds, an early end comes from the cancel and not from the timeout;
        // the type of the exception tells the two apart.
        fetch(transport, request("/silent", 60), cancel.token());
    } catch (const Cancelled &) {
        cancelled = true;
    }
    EXPECT_TRUE(cancelled);
    // A cancelled read must not be sent a second time.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(Transport, ReadsInFlightTogetherEachGetTheirOwnEnd)
{
    TlsTestServer server([](const SeenRequest &r) -> std::optional<QByteArray> {
        if (r.target == "/silent")
            return std::nullopt;
        // The target is echoed in both a header and the body, so an answer delivered to the wrong
        // reader shows up in either.
        return TlsTestServer::response(200, {{QByteArray("X-Target"), r.target}}, r.target);
    });
    URLSessionTransport transport = transportFor(server);
    CancelSource cancel;
    bool cancelled = false;
    QList<HTTPResponse> answers;
    // Tasks start at once: all three requests are in flight before the first is awaited.
    const GetRequest after = request("/after");
    // The coroutine reaches its captures through the lambda object, a temporary that lives until
    // the end of this full statement. runTask finishes the task within it; storing the task and
    // running it later would leave the captures dangling.
    runTask([&]() -> QCoro::Task<void> {
        auto silent = transport.get(request("/silent", 60), cancel.token());
        auto first = transport.get(request("/first"), {});
        auto second = transport.get(request("/second"), {});
        // Awaited in the opposite order to the start, so results can't depend on the order of the
        // requests. The expected list below therefore begins with "/second".
        answers.append(co_await std::move(second));
        answers.append(co_await std::move(first));
        // Ending one read leaves the others alone.
        cancel.cancel();
        // The cancel surfaces only where the read is awaited, so the try encloses the co_await and
        // not the get call.
        try {
            co_await std::move(silent);
        } catch (const Cancelled &) {
            cancelled = true;
        }
        // One more read shows that the transport still works after one of its transfers was
        // cancelled.
        answers.append(co_await transport.get(after, {}));
    }());
    EXPECT_TRUE(cancelled);
    // The loop indexes the expected list by position, so the sizes have to agree first.
    ASSERT_EQ(answers.size(), 3);
    const QList<QByteArray> expected{"/second", "/first", "/after"};
    for (qsizetype i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].status, 200);
        EXPECT_EQ(answers[i].body, expected[i]);
        EXPECT_EQ(answers[i].header(QStringLiteral("x-target")), QString::fromLatin1(expected[i]));
    }
}

// A Qt message handler is a plain function pointer and can't capture, so the lines are collected
// in a variable at namespace scope. The test clears it before installing the handler.
QStringList httpLines;
// Keeps messages of one category and drops the rest while installed. The category may be null,
// hence the check before it is compared by content.
void keepHttpLines(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category) == "corvick.http")
        httpLines.append(message);
}

// One debug line per request, only while a rule asks for it: the method, host and path and how it
// ended; never the query (its values may be tokens), a header or a body.
TEST(Transport, LogsEachRequestsMethodHostPathAndOutcomeAndNothingSecret)
{
    // Targets include the query string, so they are matched by prefix. The 201 answer carries a
    // secret in its body to cover response bodies too.
    TlsTestServer server([](const SeenRequest &r) {
        if (r.target.startsWith("/send"))
            return TlsTestServer::response(201, {}, "{\"sent\":\"body-secret\"}");
        return TlsTestServer::response(r.target.startsWith("/v1/items") ? 200 : 404, {}, "{}");
    });
    URLSessionTransport transport = transportFor(server);
    // A second transport, whose connections are refused, supplies the log line for a request that
    // gets no status.
    URLSessionTransport::Options refusing;
    refusing.connectTo = TlsTestServer::refusingConnectTo();
    URLSessionTransport refused(refusing);
    const QMap<QString, QString> headers{{"Authorization", "Bearer header-secret"}};
    httpLines.clear();
    // The handler is global to the process, so the previous one is kept and put back once the
    // requests are done.
    const QtMessageHandler previous = qInstallMessageHandler(keepHttpLines);

    fetch(transport, request("/v1/items?access_token=query-secret", 10, headers));
    EXPECT_EQ(httpLines, QStringList()) << "off without a rule";

    // From here on requests are logged. The one above ran with the handler already installed, so
    // its empty result comes from the missing rule.
    QLoggingCategory::setFilterRules(QStringLiteral("corvick.http.debug=true"));
    fetch(transport, request("/v1/items?access_token=query-secret&page=2", 10, headers));
    fetch(transport, request("/missing/7"));
    EXPECT_EQ(errorOf([&] { fetch(refused, request("/x")); }), QStringLiteral("GET transport failed"));
    const HTTPResponse sent = runTask(transport.exchange(
        {"POST", QStringLiteral("https://api.example.test/send?key=query-secret"), headers, "text=body-secret", 10}));
    // The rule and the handler are both reset before the checks, so a failed ASSERT, which leaves
    // the test at once, can't carry them into later tests.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);

    EXPECT_EQ(sent.status, 201);
    // Two answered reads, one refused read and one send, each with one line. The size must hold
    // before at() is used.
    ASSERT_EQ(httpLines.size(), 4) << httpLines.join('\n').toStdString();
    EXPECT_EQ(httpLines.at(0), QStringLiteral("GET api.example.test/v1/items -> 200"));
    EXPECT_EQ(httpLines.at(1), QStringLiteral("GET api.example.test/missing/7 -> 404"));
    // Only the start is compared, because the text after "failed: " gives the reason and isn't
    // fixed by this test.
    EXPECT_TRUE(httpLines.at(2).startsWith(QStringLiteral("GET api.example.test/x -> failed: ")))
        << httpLines.at(2).toStdString();
    EXPECT_EQ(httpLines.at(3), QStringLiteral("POST api.example.test/send -> 201"));
    // Each planted value contains the word "secret": in the query, the Authorization header, the
    // sent body and the received one. A single search therefore covers them all.
    EXPECT_FALSE(httpLines.join('\n').contains(QStringLiteral("secret")));
}

// libcurl is opened by the first request, not with the transport: a process of its own (libcurl,
// once open, stays open) whose library path finds a broken libcurl first. Its requests fail with
// the reason, without reaching the server; once the broken file is gone, the next ones open the
// system's libcurl and go through.
TEST(TransportFirstUse, ALibcurlThatCannotBeOpenedFailsTheRequestAndTheNextRequestTriesAgain)
{
    // The variable does two jobs: being set marks the child process, and its value is the path of
    // the broken file the child has to delete. The parent finds it unset and goes on to the part
    // below that starts the child.
    const QString brokenInChild = qEnvironmentVariable("CORVICK_TEST_BROKEN_LIBCURL");
    if (!brokenInChild.isEmpty()) {
        TlsTestServer server([](const auto &) { return TlsTestServer::response(200, {}, "{}"); });
        URLSessionTransport transport = transportFor(server);
        const ExchangeRequest send{"POST", QStringLiteral("https://api.example.test/send"), {}, "text=hi", 10};
        EXPECT_TRUE(errorOf([&] {
                        fetch(transport, request("/x"));
                    }).startsWith(QStringLiteral("The HTTP library could not be loaded: ")));
        // A send reports more than a message: reachedServer() must be false, telling the caller
        // that the request never went out. The try block is needed to inspect that on the error
        // object.
        try {
            runTask(transport.exchange(send));
            ADD_FAILURE() << "a send without libcurl succeeded";
        } catch (const ExchangeError &error) {
            EXPECT_FALSE(error.reachedServer());
            EXPECT_TRUE(error.description().startsWith(QStringLiteral("The HTTP library could not be loaded: ")))
                << error.description().toStdString();
        }
        // The server's own record confirms it: neither the read nor the send arrived.
        EXPECT_TRUE(server.requests().isEmpty());
        // With the file gone, the loader's search moves on past the folder. The ASSERT matters
        // because the two requests after it would otherwise meet the same broken library.
        ASSERT_TRUE(QFile::remove(brokenInChild));
        // The same transport object is used again, so the earlier failure must not have been
        // remembered, either for reads or for sends.
        EXPECT_EQ(fetch(transport, request("/x")).status, 200);
        EXPECT_EQ(runTask(transport.exchange(send)).status, 200);
        return;
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString broken = folder.filePath(QStringLiteral("libcurl.so.4"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The loader finds this file by its name, then rejects it because the content is not a
    // library.
    file.write("not a shared library");
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The dynamic loader takes this variable from the environment a process starts with, so
    // setting it in the running test would come too late. The rest of the environment is copied
    // unchanged.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), folder.path());
    environment.insert(QStringLiteral("CORVICK_TEST_BROKEN_LIBCURL"), broken);
    QProcess child;
    child.setProcessEnvironment(environment);
    // Runs this same test binary with a filter for this one test. The filter repeats the suite and
    // test name, so renaming the test means changing it here too; otherwise the child would match
    // nothing.
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral(
            "--gtest_filter=TransportFirstUse.ALibcurlThatCannotBeOpenedFailsTheRequestAndTheNextRequestTriesAgain")});
    // The ASSERT stops the test if the child fails to finish within two minutes, before its output
    // and exit code are read.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    // The child's output is attached, since its failed expectations would otherwise not be visible
    // from here.
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Its log says why, once for each request that could not open it.
    EXPECT_EQ(output.count("libcurl could not be loaded: Cannot load library libcurl.so.4"), 2) << output.toStdString();
    // A child that ran no test could also exit with 0. The deleted file shows that it really went
    // through its branch above.
    EXPECT_FALSE(QFile::exists(broken)) << "the child ran";
}

} // namespace
} // namespace TransportTestsFile
