// Waits benchmark on the store benchmark's data folder (10,000 jobs, 40,000 steps, 2,000
// conversations, 200,000 ledger messages) with 2,000 watching waits, 100 of them past their nudge
// time and unanswered: (a) one advanceWaits pass, beside a floor of one pass over the steps reading
// kind and status plus the ledger builds of the 100 due jobs; (b) insertWaitIfNeeded per call,
// which walks every step for dependents (no floor); and, apart, one pass over every step's
// identifier (the look-ups by identifier the due waits need) and the one-off cost of appending to a
// steps list that has no room left.
#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Waits/WaitAdvance.hpp"
#include "CorvickCore/Waits/WaitInsertion.hpp"
#include "Support/BestTime.hpp"
#include "Support/StoreDataset.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace Corvick;

namespace {

constexpr int kWaits = 2'000;
constexpr int kDueEvery = 20; // 100 of the 2,000 waits are due
constexpr int kInsertions = 50;
constexpr int kRepeats = 9;
const QDateTime kNow = StoreDataset::at(500'000);

// Jobs 0…1,999 wait on their tenant after their first step went out, later than every message
// (so no reply answers them); jobs 2,000…2,049 have a sent question with a draft depending on it.
void addWaits(StoreDataset::Records &records)
{
    const int conversations = int(records.conversations.size());
    const int stepsPerJob = int(records.steps.size() / records.loops.size());
    for (int j = 0; j < kWaits + kInsertions; ++j) {
        Loop &loop = records.loops[j];
        const LoopParty party =
            Parties::make(std::nullopt, records.endpoints[j % conversations].id, QStringLiteral("Tenant %1").arg(j),
                          Relationship::Role::tenant, LoopParty::LinkedBy::sender, 1, true);
        loop.parties = QList<LoopParty>{party};
        Step &asked = records.steps[j * stepsPerJob];
        StepLifecycle::carryOver(asked, StepStatus::sent);
        if (j >= kWaits) {
            records.steps[j * stepsPerJob + 1].dependsOn = {asked.id};
            continue;
        }
        loop.state = LoopState::waitingOnThem;
        Step wait;
        wait.id = QStringLiteral("wait:") + asked.id;
        wait.kind = StepKind::wait;
        StepLifecycle::plan(wait, StepStatus::watching);
        wait.loopID = loop.id;
        wait.to = asked.to;
        wait.dependsOn = {asked.id};
        wait.why = QStringLiteral("An answer is needed");
        wait.by = QStringLiteral("Corvick");
        wait.createdAt = StoreDataset::at(300'000 + j);
        const bool due = j % kDueEvery == 0;
        wait.wait = StepWait{party.id,
                             party.name,
                             asked.body,
                             StoreDataset::at(300'000 + j),
                             StoreDataset::at(due ? 400'000 : 900'000),
                             asked.id,
                             QStringLiteral("texts"),
                             std::nullopt,
                             std::nullopt,
                             std::nullopt,
                             std::nullopt};
        records.steps.append(wait);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString home = dir.path();
    const std::unique_ptr<Store> opened = StoreDataset::open(home, {}, addWaits);
    Store &store = *opened;
    std::printf("with %d watching waits\n", kWaits);
    const QList<Step> steps = store.steps();
    const QList<Loop> loops = store.loops();
    const auto reset = [&] {
        store.setSteps(StoreDataset::unshared(steps));
        store.setLoops(StoreDataset::unshared(loops));
    };

    // (a) one pass beside its floor, taken in turns after the same reset so both meet the same
    // state of the caches; the best of each.
    QList<Loop> dueLoops;
    for (int j = 0; j < kWaits; j += kDueEvery)
        dueLoops.append(loops.at(j));
    // The identifiers the due waits look up (their asking steps and themselves), for a look at what
    // one pass over every step's identifier adds to the floor.
    QSet<QString> wanted;
    for (int j = 0; j < kWaits; j += kDueEvery) {
        wanted.insert(QStringLiteral("S%1-0").arg(j));
        wanted.insert(QStringLiteral("wait:S%1-0").arg(j));
    }
    qsizetype nudges = 0;
    double passMs = 1e300;
    double floorMs = 1e300;
    double idsMs = 1e300;
    const auto pass = [&] {
        advanceWaits(store, kNow);
        nudges = store.steps().size() - steps.size();
    };
    const auto floor = [&] {
        qsizetype watching = 0;
        for (const Step &step : store.steps())
            watching += step.kind == StepKind::wait && step.status == QLatin1String("watching");
        benchmark::DoNotOptimize(watching);
        for (const Loop &loop : dueLoops)
            benchmark::DoNotOptimize(StoreLedger::ledger(store, loop).size());
    };
    const auto identifiers = [&] {
        qsizetype found = 0;
        for (const Step &step : store.steps())
            found += wanted.contains(step.id);
        benchmark::DoNotOptimize(found);
    };
    for (int i = 0; i < kRepeats; ++i) {
        passMs = std::min(passMs, CorvickBench::bestMilliseconds(1, reset, pass));
        floorMs = std::min(floorMs, CorvickBench::bestMilliseconds(1, reset, floor));
        idsMs = std::min(idsMs, CorvickBench::bestMilliseconds(1, reset, identifiers));
    }
    if (nudges != kWaits / kDueEvery)
        qFatal("expected %d nudges, got %lld", kWaits / kDueEvery, qlonglong(nudges));

    // The one-off cost of the first append to a steps list without room.
    const double growMs = CorvickBench::bestMilliseconds(
        kRepeats, [&] { store.setSteps(StoreDataset::unshared(steps, 0)); },
        [&] { store.editAllSteps([&](QList<Step> &list) { list.append(Step()); }); });

    // (b) insertion per call.
    const double insertMs = CorvickBench::bestMilliseconds(kRepeats, reset, [&] {
        for (int j = kWaits; j < kWaits + kInsertions; ++j)
            insertWaitIfNeeded(store, QStringLiteral("S%1-0").arg(j), kNow);
    });
    if (!store.approvalIndex(QStringLiteral("wait:S%1-0").arg(kWaits + kInsertions - 1)))
        qFatal("insertion added no wait");

    std::printf("%-34s %10.2f ms   floor %10.2f ms   ratio %.2f   (%lld nudges)\n", "advanceWaits, one pass", passMs,
                floorMs, passMs / floorMs, qlonglong(nudges));
    std::printf("%-34s %10.2f ms   (floor plus that pass: %.2f ms, ratio %.2f)\n", "  one pass over step identifiers",
                idsMs, floorMs + idsMs, passMs / (floorMs + idsMs));
    std::printf("%-34s %10.2f ms (once, for any change that appends first)\n", "first append to a full steps list",
                growMs);
    std::printf("%-34s %10.3f ms per call (%d calls over %lld steps)\n", "insertWaitIfNeeded", insertMs / kInsertions,
                kInsertions, qlonglong(steps.size()));
    return 0;
}
