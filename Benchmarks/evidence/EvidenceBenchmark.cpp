// Evidence benchmark on the store benchmark's data folder (10,000 open jobs, 40,000 pending
// drafts, 2,000 conversations, 200,000 ledger messages, a third of them the owner's): applyEvidence
// over every open job, per job, beside a floor of the ledger builds the call makes (one per job).
// Two passes: the first settles the drafts the owner's messages carried out (every job's four
// drafts find a message), the second finds nothing new, as most calls of a polling cycle do.
// Apart, one pass over every step's job identifier: a call finds the job's steps that way, and the
// wait insertion it asks for each step done by the owner finds the step by identifier the same way,
// so the steps list, not the ledger, sets the cost on a store of this size.
#include "CorvickCore/Evidence/Evidence.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "Support/BestTime.hpp"
#include "Support/StoreDataset.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace Corvick;

namespace {

constexpr int kRepeats = 3;
constexpr int kWalks = 200;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString home = dir.path();
    const std::unique_ptr<Store> opened = StoreDataset::open(home);
    Store &store = *opened;
    const QList<Step> steps = store.steps();
    const QList<Loop> loops = store.loops();
    QStringList open;
    for (const Loop &loop : loops)
        if (loop.isOpen())
            open.append(loop.id);
    const auto reset = [&] {
        store.setSteps(StoreDataset::unshared(steps));
        store.setLoops(StoreDataset::unshared(loops));
    };

    double firstMs = 1e300;
    double againMs = 1e300;
    double floorMs = 1e300;
    double walkMs = 1e300;
    qsizetype changed = 0;
    qsizetype settled = 0;
    for (int i = 0; i < kRepeats; ++i) {
        reset();
        floorMs = std::min(floorMs, CorvickBench::milliseconds([&] {
                               for (const QString &id : open)
                                   benchmark::DoNotOptimize(
                                       StoreLedger::ledger(store, store.loops().at(*store.index(id))).size());
                           }));
        // Averaged over many passes, as the calls of a pass over every job meet a warm list.
        walkMs = std::min(walkMs, CorvickBench::milliseconds([&] {
                                      qsizetype found = 0;
                                      for (int pass = 0; pass < kWalks; ++pass)
                                          for (const Step &step : store.steps())
                                              found += step.loopID == open.at(pass);
                                      benchmark::DoNotOptimize(found);
                                  }) / kWalks);
        reset();
        firstMs = std::min(firstMs, CorvickBench::milliseconds([&] {
                               changed = 0;
                               for (const QString &id : open)
                                   changed += applyEvidence(store, id);
                           }));
        settled = std::count_if(store.steps().begin(), store.steps().end(),
                                [](const Step &step) { return step.status == QLatin1String("doneByYou"); });
        againMs = std::min(againMs, CorvickBench::milliseconds([&] {
                               for (const QString &id : open)
                                   if (applyEvidence(store, id))
                                       qFatal("a second pass found something new in %s", qPrintable(id));
                           }));
    }
    if (changed == 0)
        qFatal("the first pass settled nothing");

    const double jobs = double(open.size());
    std::printf("%lld open jobs, %lld steps; the first pass changed %lld jobs and settled %lld drafts\n",
                qlonglong(open.size()), qlonglong(steps.size()), qlonglong(changed), qlonglong(settled));
    std::printf("%-40s %9.3f ms per job   (floor %7.3f ms, ratio %.2f)\n", "applyEvidence, first pass", firstMs / jobs,
                floorMs / jobs, firstMs / floorMs);
    std::printf("%-40s %9.3f ms per job   (floor %7.3f ms, ratio %.2f)\n", "applyEvidence, nothing new", againMs / jobs,
                floorMs / jobs, againMs / floorMs);
    std::printf("%-40s %9.3f ms per job\n", "floor: the job's ledger build", floorMs / jobs);
    std::printf("%-40s %9.3f ms per job\n", "one pass over every step's job", walkMs);
    return 0;
}
