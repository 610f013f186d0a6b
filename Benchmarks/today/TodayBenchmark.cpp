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
#include "Support/TodayDataset.hpp"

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

using namespace TodayDataset;

constexpr int kRepeats = 9;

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
        seen +=
            int(send.kind()) + int(send.state) + send.stepID.size() + (send.releaseAt > kNow) + send.sentAt.has_value();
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
    const std::unique_ptr<Store> opened = TodayDataset::open(dir.path());
    Store &store = *opened;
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
                               digest =
                                   TodayBuilder::build(store.loops(), store.steps(), store.freshness(),
                                                       store.heldSends(), store.sendAttempts(), store.todayLastSeen(),
                                                       kNow, TodayBuilder::screenLimit, store.projects(), zone);
                           }));
        allMs = std::min(
            allMs, CorvickBench::milliseconds([&] { handled = TodayBuilder::allLoops(store, query, kNow, zone); }));
        floorMs = std::min(floorMs, CorvickBench::milliseconds([&] {
                               floorSeen = floorPass(store.loops(), store.steps(), store.heldSends());
                           }));
    }
    benchmark::DoNotOptimize(floorSeen);
    const QMap<QString, qint64> totals = digest.totals();
    std::printf("digest: ready %lld, waiting %lld, coming %lld, them %lld, handled %lld; %lld emergencies, "
                "%lld scheduled, %lld links\n",
                qlonglong(totals.value("ready")), qlonglong(totals.value("waiting")), qlonglong(totals.value("coming")),
                qlonglong(totals.value("them")), qlonglong(totals.value("handled")),
                qlonglong(digest.emergencies.size()), qlonglong(digest.scheduled.size()),
                qlonglong(digest.comingLinks.size()));
    std::printf("%-32s %9.2f ms   floor %9.2f ms   ratio %.2f\n", "build, limit 3", buildMs, floorMs,
                buildMs / floorMs);
    std::printf("%-32s %9.2f ms   floor %9.2f ms   ratio %.2f   (%lld jobs)\n", "allLoops, section handled", allMs,
                floorMs, allMs / floorMs, qlonglong(handled.size()));
    return 0;
}
