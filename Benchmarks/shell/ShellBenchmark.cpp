// Shell benchmark on the store benchmark's data folder (10,000 jobs, 40,000 steps; SHELL_JOBS sets
// the jobs) with 1,000 held sends, each figure beside a floor measured in the same run:
// (a) the key "j" on Today (the next job of the list the screen shows) vs TodayBuilder::build with
//     limit 3 alone;
// (b) the tray's and the sidebar's refresh after one job change vs one pass over the open jobs and
//     the jobs needing approval, the two taken in turns (target: 2 at most).
// Also counted: a job change must reach the sidebar's list as row changes, never as a model reset.
#include "Corvick/UI/Shell/MainWindowModel.hpp"
#include "Corvick/UI/Shell/OpenJobsSnapshot.hpp"
#include "Corvick/UI/Shell/SidebarModel.hpp"
#include "Corvick/UI/Shell/TrayModel.hpp"
#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "CorvickCore/ScreenPorts/ShellActions.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "Support/BestTime.hpp"
#include "Support/Headless.hpp"
#include "Support/TodayDataset.hpp"

#include <QGuiApplication>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace Corvick;
using namespace TodayDataset;

namespace {

constexpr int kRepeats = 9;

class NoActions final : public ShellActions
{
public:
    void checkNow() override {}
    void handle(const QString &, const QString &) override {}
    void runAgent(const QString &, const QString &) override {}
    void reject(const QString &, const QString &) override {}
    void queueReevaluation(const QString &, bool) override {}
    void cancelScheduledSend(const QString &) override {}
    void markSeen(const QString &) override {}
    void markTodaySeen() override {}
    void recordSourceFailure(const QString &, const QString &) override {}
};

} // namespace

int main(int argc, char **argv)
{
    CorvickBench::useOffscreenUnlessSet();
    QGuiApplication app(argc, argv);
    // SHELL_JOBS sets the folder's jobs, in the window benchmark's shape (a conversation for every
    // five jobs, 20 messages a job).
    const int jobs = qEnvironmentVariableIsSet("SHELL_JOBS") ? qEnvironmentVariableIntValue("SHELL_JOBS") : 10'000;
    QTemporaryDir dir;
    ManualClock clock{kNow};
    const std::unique_ptr<Store> opened =
        TodayDataset::open(dir.path(), clock, StoreDataset::Size{jobs, 4, std::max(1, jobs / 5), jobs * 20});
    Store &store = *opened;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    NoActions actions;

    // (a) "j" on Today, from the first job of the list down.
    MainWindowModel::Options options;
    options.now = [] { return kNow; };
    OpenJobsSnapshot openJobs(store);
    MainWindowModel shell(openJobs, actions, options);
    shell.setRoute(AppRoute::of(AppRoute::Kind::today));
    // A large folder's first take is made off the main thread: "j" moves through it once it is shown.
    while (openJobs.taking()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    KeyPress j;
    j.key = QStringLiteral("j");
    const double keyMs = CorvickBench::bestMilliseconds(kRepeats, [&] { shell.handleKey(j, KeyScene{}); });
    const double buildMs = CorvickBench::bestMilliseconds(kRepeats, [&] {
        benchmark::DoNotOptimize(TodayBuilder::build(store.loops(), store.steps(), store.freshness(), store.heldSends(),
                                                     store.sendAttempts(), store.todayLastSeen(), kNow,
                                                     TodayBuilder::screenLimit, store.projects(), zone));
    });
    std::printf("Today: \"j\" selected %s\n", qPrintable(shell.selectedText()));
    CorvickBench::reportMilliseconds("\"j\" on Today", keyMs, buildMs, 40);

    // (b) The tray and the sidebar after one job change (the change retakes their shared snapshot of
    // the open jobs, which refreshes both at once; the figure is that retake with both refreshes).
    TrayModel tray(openJobs, actions, [] { return kNow; });
    SidebarModel sidebar(openJobs, [] { return kNow; });
    qlonglong resets = 0;
    QObject::connect(sidebar.businesses(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    int round = 0;
    qint64 seen = 0;
    // In turns: measured apart, a load that changed between the two moved the ratio by a third.
    const auto [refreshMs, floorMs] = CorvickBench::bestInTurns(
        kRepeats,
        [&] {
            store.editAllLoops([&round](QList<Loop> &loops) {
                loops[4].title = QStringLiteral("Tap still dripping, round %1").arg(++round);
            });
        },
        [&] { openJobs.retake(); },
        [&] {
            seen = 0;
            for (const Loop &loop : StoreViews::openFlags(store))
                seen += int(loop.urgency) + loop.id.size();
            for (const Loop &loop : StoreViews::needsApproval(store))
                seen += loop.id.size();
        });
    benchmark::DoNotOptimize(seen);
    std::printf("tray and sidebar: %d open jobs shown, %lld resets over %d job changes\n", sidebar.todayCount(), resets,
                kRepeats);
    CorvickBench::reportMilliseconds("tray and sidebar after a job change", refreshMs, floorMs, 40);
    std::printf("  target: at most 2 times its floor%s\n", refreshMs <= 2 * floorMs ? "" : "  MISSED");
    return 0;
}
