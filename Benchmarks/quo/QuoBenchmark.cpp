// Phone-line benchmark: the local work of the client, the reads' spacing aside. Decodes 10 pages of
// 50 texts and 10 pages of 50 calls, and builds the conversations of a scan page of 50 texts
// (the thread builder with the page as history). Printed beside a floor measured in the same run:
// QJsonDocument::fromJson of the same bytes, timed in turns with the decode.
#include "CorvickCore/PhoneLine/QuoSource.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "Support/BestTime.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace Corvick;
using CorvickBench::bestMilliseconds;

namespace {

constexpr int kPages = 10;
constexpr int kPerPage = 50;
constexpr int kRepeats = 30;
const QDateTime kTop = QDateTime::fromString(QStringLiteral("2026-03-04T18:00:00Z"), Qt::ISODate);

QString party(int n)
{
    return QStringLiteral("+1555%1").arg(1000000 + n % 23, 7, 10, QLatin1Char('0'));
}

QByteArray messagesPage(int page)
{
    QJsonArray items;
    for (int i = 0; i < kPerPage; ++i) {
        const int n = page * kPerPage + i;
        const bool in = n % 3 != 0;
        QJsonObject message{{"id", QStringLiteral("AC%1").arg(n)},
                            {"createdAt", Fmt::iso(kTop.addSecs(-n * 37))},
                            {"direction", in ? "incoming" : "outgoing"},
                            {"status", in ? "received" : "delivered"},
                            {"from", in ? party(n) : QStringLiteral("+15550009999")},
                            {"to", QJsonArray{in ? QStringLiteral("+15550009999") : party(n)}},
                            {"text", QStringLiteral("Hi, about the unit at %1 Harbor St: the heater is out again, "
                                                    "can someone come by tomorrow morning?")
                                         .arg(n)},
                            {"phoneNumberId", n % 7 == 0 ? "PN2" : "PN1"},
                            {"userId", "US1"},
                            {"conversationId", QStringLiteral("CN%1").arg(n % 23)}};
        items.append(message);
    }
    return Json::compact(QJsonObject{{"data", items}, {"nextCursor", QStringLiteral("cursor-%1").arg(page + 1)}});
}

QByteArray callsPage(int page)
{
    QJsonArray items;
    for (int i = 0; i < kPerPage; ++i) {
        const int n = page * kPerPage + i;
        QJsonObject call{{"id", QStringLiteral("CL%1").arg(n)},
                         {"createdAt", Fmt::iso(kTop.addSecs(-n * 53))},
                         {"direction", n % 4 == 0 ? "outgoing" : "incoming"},
                         {"status", n % 2 == 0 ? "completed" : "no-answer"},
                         {"participants", QJsonArray{QJsonObject{{"phoneNumber", "+15550009999"}, {"actorId", "US1"}},
                                                     QJsonObject{{"phoneNumber", party(n)}}}},
                         {"phoneNumberId", "PN1"},
                         {"duration", n % 2 == 0 ? 95 : 0}};
        if (n % 2 == 0)
            call.insert("summary", QJsonObject{{"status", "completed"},
                                               {"summary", QJsonArray{"Tenant reported a broken heater.",
                                                                      "Asked for a visit tomorrow."}},
                                               {"nextSteps", QJsonArray{"Book the technician."}}});
        else
            call.insert("voicemail", QJsonObject{{"transcript", "Please call me back about the heater."}});
        items.append(call);
    }
    return Json::compact(QJsonObject{{"data", items}});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<QByteArray> messageBodies;
    QList<QByteArray> callBodies;
    for (int p = 0; p < kPages; ++p) {
        messageBodies.append(messagesPage(p));
        callBodies.append(callsPage(p));
    }
    const QMap<QString, QuoSource::LineInfo> lines{{"PN1", {"Main", "+15550009999"}},
                                                   {"PN2", {"Shop", "+15550008888"}}};

    qsizetype threads = 0;
    // The decode and its floor taken in turns, so that both meet the same moments of a busy machine;
    // the best of each.
    double decodeMs = 1e300;
    double floorMs = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        decodeMs = std::min(decodeMs, CorvickBench::milliseconds([&] {
                                for (const QByteArray &body : messageBodies)
                                    benchmark::DoNotOptimize(Quo::decodeMessages(body));
                                for (const QByteArray &body : callBodies)
                                    benchmark::DoNotOptimize(Quo::decodeCalls(body));
                            }));
        floorMs = std::min(floorMs, CorvickBench::milliseconds([&] {
                               for (const QByteArray &body : messageBodies)
                                   benchmark::DoNotOptimize(QJsonDocument::fromJson(body));
                               for (const QByteArray &body : callBodies)
                                   benchmark::DoNotOptimize(QJsonDocument::fromJson(body));
                           }));
    }
    // One scan page's conversations: the page's 50 texts as history, each conversation built from
    // its own items (the page is decoded above, with the others).
    QuoSource::History history;
    history.messages = Quo::decodeMessages(messageBodies.first()).data;
    const double buildMs = bestMilliseconds(kRepeats, [&] {
        QList<Quo::Ref> refs;
        for (const Quo::Msg &message : history.messages) {
            if (const auto ref = QuoSource::refOf(message); ref && !refs.contains(*ref))
                refs.append(*ref);
        }
        threads = 0;
        for (const Quo::Ref &ref : refs) {
            const QuoSource::History own = QuoSource::historyFor(ref, history, lines);
            const auto thread = QuoSource::buildThread(ref, own.messages, own.calls, true, lines,
                                                       QStringLiteral("https://my.quo.example/inbox"), std::nullopt,
                                                       QStringLiteral("Sam"));
            threads += thread ? 1 : 0;
            benchmark::DoNotOptimize(thread);
        }
    });

    std::printf("quo: decode %d pages of %d texts and %d of %d calls, build a scan page's %lld conversations\n", kPages,
                kPerPage, kPages, kPerPage, qlonglong(threads));
    std::printf("  decode %.3f ms + build %.3f ms = %.3f ms, floor (fromJson of the same bytes) %.3f ms, "
                "ratio %.2fx (target <= 2x)\n",
                decodeMs, buildMs, decodeMs + buildMs, floorMs, (decodeMs + buildMs) / floorMs);
    return 0;
}
