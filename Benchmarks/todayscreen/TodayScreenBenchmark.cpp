// Today screen benchmark on the store benchmark's data folder (10,000 jobs, 40,000 steps) with
// 1,000 held sends, each figure beside a floor measured in the same run:
// (a) the Today view-model's refresh after one job change (digest, tile lines, list diff, texts of
//     the shown rows) vs TodayBuilder::build with limit 3 alone;
// (b) one search keystroke in All jobs (filter and sort of 10,000 rows) vs the all-jobs query plus a
//     stable sort on collator keys made beforehand.
// Also counted: a job change must reach the lists as row changes, never as a model reset.
#include "Corvick/UI/AllJobs/AllJobsViewModel.hpp"
#include "Corvick/UI/Today/TodayViewModel.hpp"
#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "Support/BestTime.hpp"
#include "Support/Headless.hpp"
#include "Support/TodayDataset.hpp"

#include <QCollator>
#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>

using namespace Corvick;
using namespace TodayDataset;

namespace {

constexpr int kRepeats = 9;

// Changes one open job's title, a different text each time so every change is a real one.
void changeOneJob(Store &store, int round)
{
    store.editAllLoops(
        [round](QList<Loop> &loops) { loops[4].title = QStringLiteral("Tap still dripping, round %1").arg(round); });
}

} // namespace

int main(int argc, char **argv)
{
    CorvickBench::useOffscreenUnlessSet();
    QGuiApplication app(argc, argv);
    TodayDataset::Folder folder;
    Store &store = *folder.store;
    const QTimeZone zone("America/New_York");

    // (a) Today.
    Today::TodayViewModel::Options options;
    options.zone = zone;
    Today::TodayViewModel today(store, options);
    today.setShown(true);
    today.refresh();
    qlonglong resets = 0;
    QObject::connect(today.list(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    QObject::connect(today.tiles(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    int round = 0;
    const double refreshMs = CorvickBench::bestMilliseconds(
        kRepeats, [&] { changeOneJob(store, ++round); }, [&] { today.refresh(); });
    TodayDigest digest;
    const double buildMs = CorvickBench::bestMilliseconds(kRepeats, [&] {
        digest = TodayBuilder::build(store.loops(), store.steps(), store.freshness(), store.heldSends(),
                                     store.sendAttempts(), store.todayLastSeen(), kNow, TodayBuilder::screenLimit,
                                     store.projects(), zone);
    });
    std::printf("Today: %d rows listed, %lld resets over %d job changes\n", today.list()->rowCount(), resets, kRepeats);
    CorvickBench::reportMilliseconds("Today refresh after a job change", refreshMs, buildMs, 40);

    // (b) All jobs: one keystroke, alternating between two searches so each press changes the query.
    AllJobs::AllJobsViewModel allJobs(store, zone);
    allJobs.refresh();
    qlonglong rowResets = 0;
    QObject::connect(allJobs.rows(), &QAbstractItemModel::modelReset, [&rowResets] { ++rowResets; });
    const QString texts[] = {QStringLiteral("plumb"), QStringLiteral("plumbe")};
    int press = 0;
    const double keystrokeMs = CorvickBench::bestMilliseconds(kRepeats, [&] { allJobs.setText(texts[press++ % 2]); });

    QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::unordered_map<QString, QCollatorSortKey> keys;
    for (const Loop &loop : store.loops())
        keys.emplace(loop.id, collator.sortKey(loop.title));
    AllLoopsQuery query;
    qsizetype shown = 0;
    const double floorMs = CorvickBench::bestMilliseconds(kRepeats, [&] {
        query.text = texts[press++ % 2];
        QList<Loop> loops = TodayBuilder::allLoops(store, query, kNow, zone);
        std::stable_sort(loops.begin(), loops.end(),
                         [&keys](const Loop &a, const Loop &b) { return keys.at(a.id).compare(keys.at(b.id)) < 0; });
        shown = loops.size();
    });
    std::printf("All jobs: %d rows shown (%lld in the floor), %lld resets over %d keystrokes\n",
                allJobs.rows()->rowCount(), qlonglong(shown), rowResets, kRepeats);
    CorvickBench::reportMilliseconds("All jobs search keystroke", keystrokeMs, floorMs, 40);
    return 0;
}
