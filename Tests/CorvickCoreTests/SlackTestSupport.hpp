// A Slack Web API stand-in for the work-app tests: the loopback TLS server answering from recorded
// replies chosen by method and query, and recording every request in order.
#pragma once

#include "CorvickCore/Platform/SecretStore.hpp"
#include "CorvickCore/SlackConnector/SlackConnector.hpp"
#include "CorvickCore/SourceConnector/SourceConnector.hpp"
#include "CorvickCore/SourceConnector/WorkAppSecrets.hpp"
#include "CorvickCore/Support/Clock.hpp"

#include "ConnectorKit/Runtime/Transport.hpp"

#include "TestSupport/TestSupport.hpp"
#include "TestSupport/TlsTestServer.hpp"

#include <QFile>
#include <QJsonDocument>
#include <QUrlQuery>

#include "TestSupport/TestPaths.hpp"
#include <functional>
#include <memory>
#include <optional>

namespace SlackTest {

inline const QString base = QStringLiteral("https://api.example.test/api/");
inline const QString token = QStringLiteral("xoxp-test-token");
// 2023-11-14 22:13:20 UTC; with a 48-hour window the window starts at 1699827200.
inline const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());

inline QByteArray fixture(const QString &name)
{
    QFile file(TestPaths::dataDir() + QStringLiteral("/Slack/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

inline QByteArray json(const char *text)
{
    return QByteArray(text);
}

struct Request
{
    QString method;
    QMap<QString, QString> query;
    QByteArray target;
    QMap<QByteArray, QByteArray> headers;
};

class FakeSlack
{
public:
    struct Rule
    {
        QString method;
        QMap<QString, QString> where;
        QByteArray response; // the whole raw HTTP response
    };

    FakeSlack()
        : m_server([this](const CorvickTest::SeenRequest &seen) -> std::optional<QByteArray> { return answer(seen); })
    {
    }

    // Answers `method` with a 200 JSON body when the query holds every item of `where`; the rule
    // added last wins.
    void on(const QString &method, const QByteArray &body, QMap<QString, QString> where = {})
    {
        m_rules.append({method, std::move(where),
                        CorvickTest::TlsTestServer::response(200, {{"Content-Type", "application/json"}}, body)});
    }
    void onRaw(const QString &method, const QByteArray &response, QMap<QString, QString> where = {})
    {
        m_rules.append({method, std::move(where), response});
    }
    void clear() { m_rules.clear(); }

    [[nodiscard]] std::shared_ptr<ConnectorKit::Transport> transport() const
    {
        return std::make_shared<ConnectorKit::URLSessionTransport>(options());
    }
    [[nodiscard]] ConnectorKit::URLSessionTransport::Options options() const
    {
        ConnectorKit::URLSessionTransport::Options options;
        options.connectTo = m_server.connectTo();
        options.caFile = CorvickTest::TestCertificates::shared().caFile;
        return options;
    }

    [[nodiscard]] QList<Request> requests() const
    {
        QList<Request> list;
        for (const auto &seen : m_server.requests())
            list.append(parse(seen));
        return list;
    }
    // "method?query" of every request in order, the query as sent.
    [[nodiscard]] QStringList calls() const
    {
        QStringList list;
        for (const auto &seen : m_server.requests())
            list.append(QString::fromLatin1(seen.target.mid(int(qstrlen("/api/")))));
        return list;
    }
    [[nodiscard]] qsizetype count() const { return m_server.requests().size(); }
    // The requests of one method, from request number `from` on.
    [[nodiscard]] QList<Request> of(const QString &method, qsizetype from = 0) const
    {
        QList<Request> list;
        const auto all = requests();
        for (qsizetype i = from; i < all.size(); ++i)
            if (all[i].method == method)
                list.append(all[i]);
        return list;
    }

private:
    static Request parse(const CorvickTest::SeenRequest &seen)
    {
        Request request;
        request.target = seen.target;
        request.headers = seen.headers;
        request.method = seen.path().mid(int(qstrlen("/api/")));
        request.query = seen.query();
        return request;
    }

    std::optional<QByteArray> answer(const CorvickTest::SeenRequest &seen) const
    {
        const Request request = parse(seen);
        for (auto it = m_rules.crbegin(); it != m_rules.crend(); ++it) {
            if (it->method != request.method)
                continue;
            if (CorvickTest::holdsAll(request.query, it->where))
                return it->response;
        }
        return CorvickTest::TlsTestServer::response(200, {}, R"({"ok":false,"error":"no_fixture"})");
    }

    QList<Rule> m_rules;
    CorvickTest::TlsTestServer m_server;
};

// The kind of the SourceConnectorError `run` throws; none when it throws nothing or something else.
template <typename F> std::optional<Corvick::SourceConnectorError::Kind> errorKind(F &&run)
{
    try {
        run();
    } catch (const Corvick::SourceConnectorError &error) {
        return error.kind();
    } catch (...) {
    }
    return std::nullopt;
}

// The text of whatever `run` throws; empty when it throws nothing.
template <typename F> QString errorText(F &&run)
{
    try {
        run();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

struct Harness
{
    Corvick::ManualClock clock{now};
    FakeSlack slack;
    std::shared_ptr<Corvick::MemorySecretStore> store = std::make_shared<Corvick::MemorySecretStore>();
    std::shared_ptr<Corvick::WorkAppSecrets> secrets = std::make_shared<Corvick::WorkAppSecrets>(store);
    Corvick::SlackWorkspace workspace{QStringLiteral("T1"), QStringLiteral("Crew"), QStringLiteral("UME"),
                                      QStringLiteral("Sam")};

    Harness() { store->values.insert(QStringLiteral("slack:T1"), token); }

    [[nodiscard]] std::shared_ptr<Corvick::SlackConnector> connector(std::optional<double> lookbackHours = 48.0)
    {
        return std::make_shared<Corvick::SlackConnector>(workspace, now.addDays(-30), secrets, slack.transport(), clock,
                                                         lookbackHours, base);
    }
};

} // namespace SlackTest
