// Today benchmark on the store benchmark's data folder (10,000 jobs, 40,000 steps) with 1,000 held
// sends and 7 freshness rows, the jobs spread over states, urgencies, times and the calendar:
// (a) TodayBuilder::build with limit 3, as the Today screen draws; (b) the all-jobs list of the
// section "handled", which builds the whole digest without a limit. Each beside a floor measured in
// the same run: one pass over the jobs, steps and held sends reading the fields the builder reads,
// plus the store-form JSON and the SHA-256 of the same jobs, steps and holds, which the fingerprint
// cannot avoid.
#include "CorvickCore/Presenters/AllLoopsQuery.hpp"
#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "Support/BestTime.hpp"
#include "Support/StoreDataset.hpp"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace Corvick;

namespace {

constexpr int kHeld = 1'000;
constexpr int kRepeats = 9;
const QDateTime kNow = StoreDataset::at(60'000);

// States, urgencies, times and sources spread so that every section and the linking have work.
void spread(StoreDataset::Records &records)
{
    static const LoopState states[] = {LoopState::needsYou,      LoopState::working, LoopState::sent,
                                       LoopState::waitingOnThem, LoopState::promised, LoopState::readyForYou};
    for (qsizetype j = 0; j < records.loops.size(); ++j) {
        Loop &loop = records.loops[j];
        loop.state = states[j % 6];
        if (j % 50 == 0)
            loop.urgency = Urgency::priority;
        else if (j % 7 == 0)
            loop.urgency = Urgency::high;
        if (j % 4 == 0)
            loop.dueAt = kNow.addSecs((j % 200) * 3600 - 36'000);
        if (j % 20 == 0) {
            loop.source = Source::calendar;
            loop.title = QStringLiteral("Plumber visit at unit %1").arg(j);
        }
        if (j % 10 == 1)
            loop.startsAt = kNow.addSecs((j % 150) * 3600);
        if (j % 9 == 0) {
            loop.status = Loop::Status::done;
            loop.updatedAt = kNow.addSecs(-(j % 500) * 60);
        }
        if (j % 33 == 0)
            loop.snoozedUntil = kNow.addSecs(3600);
    }
    // A quarter of the jobs have their drafts decided, so they fall through to the other sections.
    for (Step &step : records.steps) {
        const int job = step.loopID->mid(1).toInt();
        if (job % 4 != 0)
            step.status = QStringLiteral("sent");
    }
}

QList<HeldSend> heldSends(const QList<Step> &steps)
{
    QList<HeldSend> sends;
    for (int i = 0; i < kHeld; ++i) {
        const Step &step = steps.at(qsizetype(i) * 37 % steps.size());
        HeldSend send;
        send.id = QStringLiteral("H%1").arg(i);
        send.stepID = step.id;
        send.revision = step.revision;
        send.payloadHash = QStringLiteral("sha256:%1").arg(i);
        send.heldSince = kNow.addSecs(-7200);
        send.releaseAt = kNow.addSecs((i % 100) * 600);
        if (i % 2 == 0)
            send.setKind(HeldSend::Kind::scheduled);
        if (i % 3 == 0) {
            send.state = HeldSend::State::sent;
            send.sentAt = kNow.addSecs(-(i % 90) * 60);
        }
        sends.append(send);
    }
    return sends;
}

QList<SourceFreshness> freshness()
{
    QList<SourceFreshness> rows;
    const char *ids[] = {"imessage", "quo", "calendar", "mail", "slack", "basecamp", "projects"};
    for (int i = 0; i < 7; ++i) {
        SourceFreshness row;
        row.id = QString::fromLatin1(ids[i]);
        row.lastSuccessAt = kNow.addSecs(-i * 600);
        if (i == 4)
            row.lastError = QStringLiteral("Token expired");
        rows.append(row);
    }
    return rows;
}

// One pass reading what the builder reads, and the JSON and hash the fingerprint cannot avoid.
qint64 floorPass(const QList<Loop> &loops, const QList<Step> &steps, const QList<HeldSend> &held)
{
    qint64 seen = 0;
    QJsonArray loopRows;
    for (const Loop &loop : loops) {
        seen += loop.status == Loop::Status::open && (!loop.snoozedUntil || *loop.snoozedUntil <= kNow);
        seen += int(loop.urgency) + int(loop.source) + int(loop.state) + loop.id.size();
        seen += loop.dueAt.has_value() + loop.startsAt.has_value() + loop.nextCheckAt.has_value() +
                loop.visibleFrom.has_value() + (loop.updatedAt > kNow);
        loopRows.append(TodayBuilder::briefingLoop(loop, loop.dueAt.value_or(Fmt::distantFuture())));
    }
    for (const Step &step : steps) {
        seen += step.loopID.has_value() + int(step.kind) + step.status.size() + step.id.size();
        if (step.wait)
            seen += step.wait->nudgeAt > kNow;
    }
    for (const HeldSend &send : held)
        seen += int(send.kind()) + int(send.state) + send.stepID.size() + (send.releaseAt > kNow) +
                send.sentAt.has_value();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(Json::store(loopRows));
    hash.addData(Json::store(Coding::toArray(steps)));
    hash.addData(Json::store(Coding::toArray(held)));
    return seen + hash.result().size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const std::unique_ptr<Store> opened = StoreDataset::open(dir.path(), {}, spread);
    Store &store = *opened;
    store.setHeldSends(heldSends(store.steps()));
    store.setFreshness(freshness());
    store.todayLastSeen() = kNow.addSecs(-3600);
    const QTimeZone zone("America/New_York");

    TodayDigest digest;
    QList<Loop> handled;
    qint64 floorSeen = 0;
    double buildMs = 1e300, allMs = 1e300, floorMs = 1e300;
    AllLoopsQuery query;
    query.todaySection = TodayDigest::handledKey;
    // Taken in turns, so each meets the same state of the caches; the best of each.
    for (int i = 0; i < kRepeats; ++i) {
        buildMs = std::min(buildMs, CorvickBench::milliseconds([&] {
                               digest = TodayBuilder::build(store.loops(), store.steps(), store.freshness(),
                                                            store.heldSends(), store.todayLastSeen(), kNow,
                                                            TodayBuilder::screenLimit, store.projects(), zone);
                           }));
        allMs = std::min(allMs, CorvickBench::milliseconds([&] { handled = TodayBuilder::allLoops(store, query, kNow, zone); }));
        floorMs = std::min(floorMs, CorvickBench::milliseconds([&] {
                               floorSeen = floorPass(store.loops(), store.steps(), store.heldSends());
                           }));
    }
    benchmark::DoNotOptimize(floorSeen);
    const QMap<QString, qint64> totals = digest.totals();
    std::printf("digest: ready %lld, waiting %lld, coming %lld, them %lld, handled %lld; %lld emergencies, "
                "%lld scheduled, %lld links\n",
                qlonglong(totals.value("ready")), qlonglong(totals.value("waiting")),
                qlonglong(totals.value("coming")), qlonglong(totals.value("them")),
                qlonglong(totals.value("handled")), qlonglong(digest.emergencies.size()),
                qlonglong(digest.scheduled.size()), qlonglong(digest.comingLinks.size()));
    std::printf("%-32s %9.2f ms   floor %9.2f ms   ratio %.2f\n", "build, limit 3", buildMs, floorMs,
                buildMs / floorMs);
    std::printf("%-32s %9.2f ms   floor %9.2f ms   ratio %.2f   (%lld jobs)\n", "allLoops, section handled", allMs,
                floorMs, allMs / floorMs, qlonglong(handled.size()));
    return 0;
}
