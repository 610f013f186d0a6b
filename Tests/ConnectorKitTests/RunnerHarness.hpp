// A recipe runner wired to a loopback TLS server, a sleeper that records instead of waiting, and
// a log that keeps its lines.
#pragma once

#include "ConnectorTestSupport.hpp"
#include "TestSupport/TlsTestServer.hpp"

#include "ConnectorKit/Runtime/RecipeRunner.hpp"

#include <QUrlQuery>

namespace ConnectorTest {

using CorvickTest::SeenRequest;
using CorvickTest::TestCertificates;
using CorvickTest::TlsTestServer;

// Lets tests drive a real recipe runner over TLS without a real vendor and without real waiting.
// Helpers assemble the recipe as JSON text, and the harness starts a local server with the test's
// handler, points the transport at it and hands out runners. Runners from one harness share its
// server, secrets, sleeper and log, so requests, delays and lines add up across them until a test
// clears them or counts from an offset.
class RecordingSleeper : public ConnectorKit::Sleeper
{
public:
    QList<double> delays;
    // Cancellation is checked twice: a sleep that is already cancelled records nothing, and one
    // cancelled by the hook throws at its end, as a real interrupted wait would.
    QCoro::Task<void> sleep(double seconds, ConnectorKit::CancelToken cancel) override
    {
        cancel.throwIfCancelled();
        delays.append(seconds);
        if (onSleep)
            onSleep();
        cancel.throwIfCancelled();
        co_return;
    }
    // Optional hook, run while the runner believes it is waiting, after the delay is recorded.
    std::function<void()> onSleep;
};

class RecordingLog : public ConnectorKit::ConnectorLog
{
public:
    QStringList lines;
    void record(const QString &line) override { lines.append(line); }
};

// A recipe under https://api.example.test/v1/ with bearer auth; `capabilities` is the JSON text of
// the capabilities object.
inline QByteArray recipeWith(const QByteArray &capabilities)
{
    // The key slot "token" must match the secret the harness stores. As no variables are declared,
    // the runner can be given an empty variable map.
    return R"({"recipeFormat": 1, "capabilitySchema": 1, "vendor": "Test", "version": "1",
               "docsURL": "https://docs.example.test/", "baseURL": "https://api.example.test/v1/",
               "variables": [], "auth": {"type": "bearer", "keySlot": "token"}, "notes": [],
               "capabilities": )" +
           capabilities + "}";
}

// One step of a capability as JSON text.
inline QByteArray step(const char *id, const char *path, const char *items, const char *pagination, const char *map,
                       const char *extra = "")
{
    // Texts are joined without escaping, so quotes in an argument must already be valid JSON.
    // `extra` goes just before the closing brace and has to begin with a comma, as in `, "filter":
    // "..."`.
    return QByteArray("{\"id\": \"") + id + "\", \"method\": \"GET\", \"path\": \"" + path +
           "\", \"query\": {}, \"pagination\": " + pagination + ", \"items\": \"" + items +
           "\", \"requestVerified\": true, \"map\": " + map + extra + "}";
}

inline const char *placeMap = R"({"id": {"path": "$.id", "transforms": [], "verified": true},
                                  "address.line1": {"path": "$.line1", "transforms": [], "verified": true},
                                  "address.full": {"path": "$.full", "transforms": [], "verified": true}})";
inline const char *partyMap = R"({"id": {"path": "$.id", "transforms": [], "verified": true},
                                  "name": {"path": "$.name", "transforms": [], "verified": true},
                                  "emails": {"path": "$.email", "transforms": [], "verified": true},
                                  "phones": {"path": "$.phone", "transforms": [], "verified": true}})";
inline const char *noPaging = R"({"style": "none", "maxPages": 1})";

// The path and query of a request the test server saw, split.
inline QPair<QString, QUrlQuery> splitTarget(const SeenRequest &r)
{
    const QString target = QString::fromUtf8(r.target);
    const qsizetype mark = target.indexOf(QLatin1Char('?'));
    // Without a question mark the whole target is the path and the query is empty.
    return {mark < 0 ? target : target.left(mark), QUrlQuery(mark < 0 ? QString() : target.mid(mark + 1))};
}

struct RunnerHarness
{
    explicit RunnerHarness(TlsTestServer::Handler handler)
        : server(std::move(handler))
    {
        ConnectorKit::URLSessionTransport::Options options;
        // URLs keep the name api.example.test while the connection goes to the local server; the
        // CA file makes its test certificate acceptable.
        options.connectTo = server.connectTo();
        options.caFile = TestCertificates::shared().caFile;
        transport = std::make_shared<ConnectorKit::URLSessionTransport>(options);
        secrets->values = {{"token", "t0k"}};
    }

    // By default three attempts are made, with a first wait of about half a second that the
    // sleeper only records.
    std::shared_ptr<ConnectorKit::RecipeRunner> runner(const QByteArray &recipeJson,
                                                       ConnectorKit::RetryPolicy retry = {3, 0.5, 30},
                                                       double requestTimeout = 10, double capabilityTimeout = 60,
                                                       int concurrency = 4)
    {
        return std::make_shared<ConnectorKit::RecipeRunner>(ConnectorKit::Recipe::read(recipeJson), transport, secrets,
                                                            ConnectorKit::TextMap{}, retry, sleeper, log, concurrency,
                                                            requestTimeout, capabilityTimeout);
    }

    // Declared first, so it exists before the transport is set up in the constructor and is
    // destroyed after the other members.
    TlsTestServer server;
    std::shared_ptr<ConnectorKit::URLSessionTransport> transport;
    std::shared_ptr<MapSecrets> secrets = std::make_shared<MapSecrets>();
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
};

} // namespace ConnectorTest
