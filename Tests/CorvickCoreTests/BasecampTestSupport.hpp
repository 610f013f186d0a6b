// A Basecamp stand-in for the work-app tests: the loopback TLS server answering the OAuth service
// ("/authorization/token", "/authorization.json") and the Basecamp 3 API of account 99 from rules
// chosen by path and query, recording every request in order; records built in code.
#pragma once

#include "CorvickCore/BasecampAuth/BasecampAuth.hpp"
#include "CorvickCore/BasecampAuth/LaunchpadTokenClient.hpp"
#include "CorvickCore/BasecampAuth/ReferenceDate.hpp"
#include "CorvickCore/BasecampConnector/BasecampConnector.hpp"
#include "CorvickCore/Platform/SecretStore.hpp"
#include "CorvickCore/SourceConnector/WorkAppSecrets.hpp"
#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Support/Fmt.hpp"

#include "ConnectorKit/Runtime/Transport.hpp"

#include "TestSupport/TestSupport.hpp"
#include "TestSupport/TlsTestServer.hpp"

#include "SlackTestSupport.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <memory>
#include <optional>

namespace BasecampTest {

inline const QString apiBase = QStringLiteral("https://api.example.test/");
inline const QString oauthBase = QStringLiteral("https://api.example.test");
inline const QString account = QStringLiteral("99");
inline const QString accessToken = QStringLiteral("AT-1");
inline const QString contact = QStringLiteral("sam@example.com");
// 2023-11-14 22:13:20 UTC; with a 48-hour look-back the first cutoff is 2023-11-12 22:13:20 UTC.
inline const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
inline const QString after = QStringLiteral("2023-11-13T10:00:00Z");
inline const QString later = QStringLiteral("2023-11-13T11:00:00.500Z");
inline const QString before = QStringLiteral("2023-11-10T10:00:00Z");
inline constexpr qint64 owner = 1;

inline QByteArray json(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

inline QJsonObject person(qint64 id, const QString &name)
{
    return QJsonObject{{"id", id}, {"name", name}};
}

// A record written by `creator` at `created` (also its "updated_at" unless given).
inline QJsonObject record(qint64 id, qint64 creator, const QString &created, const QString &content = {},
                          const QString &updated = {})
{
    QJsonObject object{{"id", id},
                       {"creator", person(creator, creator == owner ? QStringLiteral("Sam")
                                                                    : QStringLiteral("Person %1").arg(creator))},
                       {"created_at", created},
                       {"updated_at", updated.isEmpty() ? created : updated},
                       {"app_url", QStringLiteral("https://app.example.test/records/%1").arg(id)}};
    if (!content.isEmpty())
        object.insert("content", content);
    return object;
}

// A message (or other parent) in project `bucket`.
inline QJsonObject message(qint64 id, qint64 bucket, qint64 creator, const QString &created,
                           const QString &content = QStringLiteral("<p>Plan</p>"))
{
    QJsonObject object = record(id, creator, created, content);
    object.insert("bucket", QJsonObject{{"id", bucket}, {"name", QStringLiteral("Project %1").arg(bucket)}});
    object.insert("url", QStringLiteral("https://api.example.test/99/buckets/%1/messages/%2.json").arg(bucket).arg(id));
    object.insert(
        "comments_url",
        QStringLiteral("https://api.example.test/99/buckets/%1/recordings/%2/comments.json").arg(bucket).arg(id));
    return object;
}

// A comment recording listed under "projects/recordings.json" for a parent.
inline QJsonObject commentOn(qint64 id, const QJsonObject &parent, qint64 creator, const QString &created,
                             const QString &content = QStringLiteral("<p>Comment</p>"))
{
    QJsonObject object = record(id, creator, created, content);
    object.insert("parent", QJsonObject{{"id", parent.value("id")}, {"url", parent.value("url")}});
    return object;
}

struct Seen
{
    QByteArray method;
    QString path; // without the leading "/99/" of the API
    QMap<QString, QString> query;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
};

class FakeBasecamp
{
public:
    struct Rule
    {
        QString path;
        QMap<QString, QString> where;
        QByteArray response;
        QByteArray authorization; // when not empty, the request's Authorization header must be this
    };

    FakeBasecamp()
        : m_server([this](const CorvickTest::SeenRequest &seen) -> std::optional<QByteArray> { return answer(seen); })
    {
    }

    // Answers `path` (relative to the account, or "/authorization/token" and "/authorization.json")
    // with a 200 JSON body when the query holds every item of `where`; the rule added last wins.
    void on(const QString &path, const QJsonValue &body, QMap<QString, QString> where = {},
            QList<QPair<QByteArray, QByteArray>> headers = {})
    {
        headers.prepend({"Content-Type", "application/json"});
        onRaw(path, CorvickTest::TlsTestServer::response(200, headers, json(body)), std::move(where));
    }
    void onRaw(const QString &path, const QByteArray &response, QMap<QString, QString> where = {})
    {
        m_rules.append({path, std::move(where), response, {}});
    }
    // Answers `path` so only for requests that send `token`.
    void onRawFor(const QString &token, const QString &path, const QByteArray &response)
    {
        m_rules.append({path, {}, response, "Bearer " + token.toUtf8()});
    }
    // A page of `path` with a Link header announcing the next one.
    void onPaged(const QString &path, const QJsonArray &body, int page, QMap<QString, QString> where = {})
    {
        where.insert(QStringLiteral("page"), QString::number(page));
        on(path, body, where, {{"Link", QByteArrayLiteral("<https://api.example.test/next>; rel=\"next\"")}});
    }
    // The lists of a quiet account: the profile, empty recordings, assignments, chats and pings.
    void quiet(const QString &sgid = QStringLiteral("SGME"))
    {
        on(QStringLiteral("my/profile.json"), QJsonObject{{"id", owner}, {"attachable_sgid", sgid}});
        on(QStringLiteral("projects/recordings.json"), QJsonArray());
        on(QStringLiteral("my/assignments.json"),
           QJsonObject{{"priorities", QJsonArray()}, {"non_priorities", QJsonArray()}});
        on(QStringLiteral("chats.json"), QJsonArray());
        on(QStringLiteral("circles.json"), QJsonArray());
    }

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

    [[nodiscard]] QList<Seen> requests(qsizetype from = 0) const
    {
        QList<Seen> list;
        const auto all = m_server.requests();
        for (qsizetype i = from; i < all.size(); ++i)
            list.append(parse(all[i]));
        return list;
    }
    // "path?query" of every request from `from` on, the query as sent.
    [[nodiscard]] QStringList calls(qsizetype from = 0) const
    {
        QStringList list;
        const auto all = m_server.requests();
        for (qsizetype i = from; i < all.size(); ++i) {
            QString target = QString::fromLatin1(all[i].target);
            list.append(target.startsWith(QLatin1String("/99/")) ? target.mid(4) : target);
        }
        return list;
    }
    [[nodiscard]] qsizetype count() const { return m_server.requests().size(); }

private:
    static Seen parse(const CorvickTest::SeenRequest &request)
    {
        Seen seen;
        seen.method = request.method;
        seen.headers = request.headers;
        seen.body = request.body;
        seen.path = request.path();
        if (seen.path.startsWith(QLatin1String("/99/")))
            seen.path = seen.path.mid(4);
        seen.query = request.query();
        return seen;
    }

    std::optional<QByteArray> answer(const CorvickTest::SeenRequest &request) const
    {
        const Seen seen = parse(request);
        for (auto it = m_rules.crbegin(); it != m_rules.crend(); ++it) {
            if (it->path != seen.path)
                continue;
            if (!it->authorization.isEmpty() && seen.headers.value("authorization") != it->authorization)
                continue;
            if (CorvickTest::holdsAll(seen.query, it->where))
                return it->response;
        }
        return CorvickTest::TlsTestServer::response(599, {}, "no rule");
    }

    QList<Rule> m_rules;
    CorvickTest::TlsTestServer m_server;
};

// The stored token text: access token AT-1, refresh token RT-1, expiring `secondsLeft` after `now`.
inline QString storedToken(qint64 secondsLeft)
{
    return QString::fromUtf8(
        Corvick::BasecampToken{accessToken, QStringLiteral("RT-1"), now.addSecs(secondsLeft)}.encode());
}

using SlackTest::errorKind;
using SlackTest::errorText;

struct Harness
{
    Corvick::ManualClock clock{now};
    FakeBasecamp server;
    std::shared_ptr<Corvick::MemorySecretStore> store = std::make_shared<Corvick::MemorySecretStore>();
    std::shared_ptr<Corvick::WorkAppSecrets> secrets = std::make_shared<Corvick::WorkAppSecrets>(store);

    Harness()
    {
        store->values.insert(QStringLiteral("basecamp:token"), storedToken(86400));
        store->values.insert(QStringLiteral("basecamp:client-secret"), QStringLiteral("client-secret"));
        store->values.insert(QStringLiteral("basecamp:contact-email"), contact);
    }

    [[nodiscard]] std::shared_ptr<Corvick::BasecampConnector> connector(std::optional<double> lookbackHours = 48.0)
    {
        auto tokenClient = std::make_shared<Corvick::LaunchpadTokenClient>(server.options(), oauthBase, clock);
        return std::make_shared<Corvick::BasecampConnector>(
            Corvick::BasecampAccount{account, QStringLiteral("Builders")}, QStringLiteral("client-1"), now.addDays(-30),
            secrets, server.transport(), tokenClient, lookbackHours, clock, apiBase);
    }
};

} // namespace BasecampTest
