// A fake of the phone-line service on the loopback TLS test server: replies queued per path, JSON
// builders for its records, and a client wired to it with recorded waits instead of sleeping.
#pragma once

#include "CorvickCore/PhoneLine/QuoSource.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"

#include "TestSupport/TestSupport.hpp"
#include "TestSupport/TlsTestServer.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <cmath>
#include <memory>

namespace CorvickTest {

// The waits the client asked for, and a steady clock that only those waits (and the fake
// transfer time) move.
struct Timeline
{
    qint64 ms = 1'000'000;
    QList<double> waits;
    // Added to the clock for every request the server sees.
    qint64 transferMs = 0;
};

class RecordingSleeper : public ConnectorKit::Sleeper
{
public:
    explicit RecordingSleeper(std::shared_ptr<Timeline> timeline)
        : m_timeline(std::move(timeline))
    {
    }
    QCoro::Task<void> sleep(double seconds, ConnectorKit::CancelToken cancel) override
    {
        cancel.throwIfCancelled();
        m_timeline->waits.append(seconds);
        m_timeline->ms += std::llround(seconds * 1000);
        co_return;
    }

private:
    std::shared_ptr<Timeline> m_timeline;
};

inline QByteArray pathOf(const QByteArray &target)
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

inline QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QByteArray ok(const QByteArray &body)
{
    return TlsTestServer::response(200, {{"Content-Type", "application/json"}}, body);
}

inline QByteArray page(const QJsonArray &items, const std::optional<QString> &next = std::nullopt)
{
    QJsonObject object{{QStringLiteral("data"), items}};
    if (next)
        object.insert(QStringLiteral("nextCursor"), *next);
    return json(object);
}

struct MsgSpec
{
    QString id{};
    QString createdAt{};
    QString direction = QStringLiteral("incoming");
    QString status = QStringLiteral("delivered");
    std::optional<QString> from{};
    std::optional<QStringList> to{};
    std::optional<QString> text = QStringLiteral("Hello");
    std::optional<QString> line = QStringLiteral("PN1");
};

inline QJsonObject msg(const MsgSpec &spec)
{
    QJsonObject object{
        {"id", spec.id}, {"createdAt", spec.createdAt}, {"direction", spec.direction}, {"status", spec.status}};
    if (spec.from)
        object.insert("from", *spec.from);
    if (spec.to)
        object.insert("to", QJsonArray::fromStringList(*spec.to));
    if (spec.text)
        object.insert("text", *spec.text);
    if (spec.line)
        object.insert("phoneNumberId", *spec.line);
    return object;
}

// An incoming text from `from` on line PN1.
inline QJsonObject incoming(const QString &id, const QString &at, const QString &from,
                            const QString &text = QStringLiteral("Hello"))
{
    return msg({.id = id, .createdAt = at, .from = from, .text = text});
}

inline QJsonObject call(const QString &id, const QString &at, const QString &party,
                        const QString &status = QStringLiteral("no-answer"), std::optional<qint64> duration = {},
                        const QString &direction = QStringLiteral("incoming"),
                        const QString &line = QStringLiteral("PN1"))
{
    QJsonObject object{{"id", id},
                       {"createdAt", at},
                       {"direction", direction},
                       {"status", status},
                       {"phoneNumberId", line},
                       {"participants",
                        QJsonArray{QJsonObject{{"phoneNumber", "+15550009999"}}, QJsonObject{{"phoneNumber", party}}}}};
    if (duration)
        object.insert("duration", *duration);
    return object;
}

// The owner's two lines: PN1 "Main" (+15550009999) and PN2 with a number only.
inline QByteArray linesPage()
{
    return page(QJsonArray{QJsonObject{{"id", "PN1"}, {"name", "Main"}, {"phoneNumber", "+15550009999"}},
                           QJsonObject{{"id", "PN2"}, {"phoneNumber", "+15550008888"}}});
}

// The fake service: replies queued per whole target or per path (the last one repeats),
// "/phone-numbers" answered
// with the two lines unless a test queues something else; anything unknown is a 404.
class QuoService
{
public:
    QuoService()
        : replies(std::make_shared<QMap<QByteArray, QList<QByteArray>>>())
        , timeline(std::make_shared<Timeline>())
        , server([replies = replies, timeline = timeline](const SeenRequest &request) -> std::optional<QByteArray> {
            timeline->ms += timeline->transferMs;
            // A reply queued for the whole target wins over one queued for its path.
            auto it = replies->find(request.target);
            if (it == replies->end())
                it = replies->find(pathOf(request.target));
            const QByteArray path = pathOf(request.target);
            if (it == replies->end() || it->isEmpty())
                return path == "/phone-numbers" ? ok(linesPage()) : TlsTestServer::response(404);
            if (it->size() > 1)
                return it->takeFirst();
            return it->first();
        })
    {
    }

    void queue(const QByteArray &target, const QByteArray &reply) { (*replies)[target].append(reply); }
    // The three reads of one conversation's refresh.
    void conversation(const QByteArray &encodedPhone, const QJsonArray &from, const QJsonArray &to,
                      const QJsonArray &calls)
    {
        queue("/messages?from=" + encodedPhone + "&limit=15", ok(page(from)));
        queue("/messages?limit=15&to=" + encodedPhone, ok(page(to)));
        queue("/calls?include=summary,voicemail&limit=15&participant=" + encodedPhone, ok(page(calls)));
    }

    [[nodiscard]] ConnectorKit::URLSessionTransport::Options options() const
    {
        ConnectorKit::URLSessionTransport::Options options;
        options.connectTo = server.connectTo();
        options.caFile = TestCertificates::shared().caFile;
        return options;
    }

    [[nodiscard]] Corvick::QuoSource::Services services(double timeout = 10) const
    {
        Corvick::QuoSource::Services services;
        services.reads = std::make_shared<ConnectorKit::URLSessionTransport>(options());
        services.sends = std::make_shared<Corvick::SendTransport>(options());
        services.sleeper = std::make_shared<RecordingSleeper>(timeline);
        services.steady = [timeline = timeline] { return std::chrono::milliseconds(timeline->ms); };
        services.timeout = timeout;
        return services;
    }

    [[nodiscard]] std::shared_ptr<Corvick::QuoSource> client(const QString &key = QStringLiteral("key-123"),
                                                             double timeout = 10) const
    {
        return std::make_shared<Corvick::QuoSource>(key, QStringLiteral("https://my.quo.example/inbox"),
                                                    QStringLiteral("https://api.example.test"), services(timeout));
    }

    // The targets the server saw, in order ("/messages?limit=50").
    [[nodiscard]] QList<QByteArray> targets() const
    {
        QList<QByteArray> out;
        for (const SeenRequest &request : server.requests())
            out.append(request.target);
        return out;
    }

    std::shared_ptr<QMap<QByteArray, QList<QByteArray>>> replies;
    std::shared_ptr<Timeline> timeline;
    TlsTestServer server;
};

// The threads' identifiers, in order.
inline QStringList ids(const QList<Corvick::ThreadCtx> &threads)
{
    QStringList out;
    for (const Corvick::ThreadCtx &thread : threads)
        out.append(thread.id);
    return out;
}

// The message a failed task threw.
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        (void)runTask(std::move(task));
    } catch (const std::exception &error) {
        if (const auto *failure = dynamic_cast<const Foundation::Error *>(&error))
            return failure->message();
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("no failure");
}

} // namespace CorvickTest
