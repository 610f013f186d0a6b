// Slack benchmark: one collection pass over in-memory replies (the token check, one listing page of
// 33 channels, 33 history pages of 200 messages with mentions, links and entities, every name
// already cached) through a transport that hands back the bytes. Printed beside a floor measured in
// the same run: QJsonDocument::fromJson of the same reply bodies.
#include "CorvickCore/Platform/SecretStore.hpp"
#include "CorvickCore/SlackConnector/SlackConnector.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "Support/BestTime.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Corvick;
using CorvickBench::bestMilliseconds;

namespace {

constexpr int kChannels = 33;
constexpr int kMessages = 200;
constexpr int kRepeats = 7;
const QString base = QStringLiteral("https://slack.example.test/api/");
const QStringList users{"U1", "U2", "U3", "U4", "U5", "U6", "U7", "U8"};

// Answers from a table of bodies by method (and the channel of a history request).
class MemoryTransport : public ConnectorKit::Transport
{
public:
    QHash<QString, QByteArray> bodies;
    QCoro::Task<ConnectorKit::HTTPResponse> get(ConnectorKit::GetRequest request, ConnectorKit::CancelToken) override
    {
        const QUrl url(request.url.text());
        QString key = url.path().section(QLatin1Char('/'), -1);
        const QUrlQuery query(url);
        if (query.hasQueryItem(QStringLiteral("channel")))
            key += QLatin1Char(':') + query.queryItemValue(QStringLiteral("channel"));
        else if (query.hasQueryItem(QStringLiteral("user")))
            key += QLatin1Char(':') + query.queryItemValue(QStringLiteral("user"));
        co_return ConnectorKit::HTTPResponse{200, {}, bodies.value(key, R"({"ok":true})")};
    }
};

QByteArray historyPage(int channel)
{
    QJsonArray messages;
    for (int m = kMessages - 1; m >= 0; --m) {
        const QString user = users[(channel + m) % users.size()];
        QString text =
            QStringLiteral("Update %1 on the Harbor St job &amp; the quote: <https://example.com/jobs/%2|job %2>")
                .arg(m)
                .arg(channel * 1000 + m);
        if (m % 5 == 0)
            text.prepend(QStringLiteral("<@UME> "));
        if (m % 7 == 0)
            text += QStringLiteral(" cc <@%1> &lt;urgent&gt;").arg(users[(m + 3) % users.size()]);
        QJsonObject message{
            {"type", "message"},
            {"user", user},
            {"text", text},
            {"ts", QStringLiteral("%1.%2").arg(1699900000 + channel * 1000 + m).arg(m, 6, 10, QLatin1Char('0'))},
            {"team", "T1"}};
        if (m % 11 == 0)
            message.insert("blocks",
                           QJsonArray{QJsonObject{{"type", "rich_text"}, {"block_id", QStringLiteral("b%1").arg(m)}}});
        messages.append(message);
    }
    return Json::compact(QJsonObject{{"ok", true},
                                     {"messages", messages},
                                     {"has_more", false},
                                     {"response_metadata", QJsonObject{{"next_cursor", ""}}}});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto transport = std::make_shared<MemoryTransport>();
    transport->bodies.insert(QStringLiteral("auth.test"), R"({"ok":true,"team_id":"T1","user_id":"UME"})");
    QJsonArray channels;
    for (int c = 0; c < kChannels; ++c) {
        const QString id = QStringLiteral("C%1").arg(c, 3, 10, QLatin1Char('0'));
        channels.append(QJsonObject{{"id", id}, {"name", QStringLiteral("job-%1").arg(c)}, {"is_channel", true}});
        transport->bodies.insert(QStringLiteral("conversations.history:") + id, historyPage(c));
    }
    transport->bodies.insert(QStringLiteral("users.conversations"),
                             Json::compact(QJsonObject{{"ok", true}, {"channels", channels}}));
    for (const QString &user : users)
        transport->bodies.insert(
            QStringLiteral("users.info:") + user,
            Json::compact(QJsonObject{{"ok", true}, {"user", QJsonObject{{"real_name", "Person " + user}}}}));

    auto store = std::make_shared<MemorySecretStore>();
    store->values.insert(QStringLiteral("slack:T1"), QStringLiteral("xoxp-bench"));
    const auto slack = std::make_shared<SlackConnector>(
        SlackWorkspace{"T1", "Crew", "UME", "Sam"}, QDateTime::fromSecsSinceEpoch(1699800000, QTimeZone::utc()),
        std::make_shared<WorkAppSecrets>(store), transport, Clock::system(), std::nullopt, base);
    // Every name cached beforehand: reads outside a pass have no budget.
    for (const QString &user : users)
        QCoro::waitFor(slack->name(user, QStringLiteral("xoxp-bench")));

    qsizetype threads = 0;
    const double passMs = bestMilliseconds(kRepeats, [&] {
        const Collection result = QCoro::waitFor(slack->collect(std::nullopt));
        threads = result.threads.size();
        benchmark::DoNotOptimize(result.cursor);
    });
    QList<QByteArray> bodies{transport->bodies.value(QStringLiteral("auth.test")),
                             transport->bodies.value(QStringLiteral("users.conversations"))};
    for (int c = 0; c < kChannels; ++c)
        bodies.append(
            transport->bodies.value(QStringLiteral("conversations.history:C%1").arg(c, 3, 10, QLatin1Char('0'))));
    const double floorMs = bestMilliseconds(kRepeats, [&] {
        for (const QByteArray &body : bodies)
            benchmark::DoNotOptimize(QJsonDocument::fromJson(body));
    });
    std::printf("slack pass: %d channels x %d messages, %lld threads\n", kChannels, kMessages, qlonglong(threads));
    std::printf("  pass %.2f ms, floor (fromJson of the %lld bodies) %.2f ms, ratio %.2fx (target <= 3x)\n", passMs,
                qlonglong(bodies.size()), floorMs, passMs / floorMs);
    return 0;
}
