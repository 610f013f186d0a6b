// Alerts benchmark on the store benchmark's data folder (10,000 jobs, 40,000 steps) with 1,000
// held sends and 50 repeating routines, nothing due: (a) the release tick (every draft awaiting
// approval offered to the undo holds, then releaseScheduledWork and armScheduledRelease), with an
// empty trust ladder and again with one routine earned automatic sends, and (b) one re-notification pass with nothing
// to post (a quarter of the jobs urgent, an eighth a priority, a sixteenth snoozed until tomorrow, every job notified a
// minute ago), each beside a floor of one pass over the jobs, steps and held sends reading the
// same fields. ALERTS_JOBS sets the jobs of the folder (10,000; 4 drafts and 20 messages a job, a
// conversation for every five jobs), so the tick is measured at 50,000 as well.
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/Engine/EngineWiring.hpp"
#include "CorvickCore/Alerts/Renotify.hpp"
#include "CorvickCore/Platform/Notifier.hpp"
#include "CorvickCore/Routines/RepeatingRoutines.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "Support/StoreDataset.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace Corvick;

namespace {

constexpr int kHeld = 1'000;
constexpr int kRoutines = 50;
const int kRepeats = qEnvironmentVariableIntValue("ALERTS_REPEATS") > 0 ? qEnvironmentVariableIntValue("ALERTS_REPEATS")
                                                                        : 15;
const QDateTime kNow = StoreDataset::at(500'000);
const int kJobs = qEnvironmentVariableIntValue("ALERTS_JOBS") > 0 ? qEnvironmentVariableIntValue("ALERTS_JOBS")
                                                                  : StoreDataset::Size().jobs;

class CountingNotifier : public Notifier
{
public:
    int posts = 0;
    void post(const Loop &) override { ++posts; }
    void post(const QString &, const QString &, const QString &, const std::optional<QString> &) override { ++posts; }
    void add(const NotificationRequest &) override { ++posts; }
    void remove(const QStringList &) override {}
};

QCoro::Task<void> finish(QCoro::Task<void> task, bool *done)
{
    co_await std::move(task);
    *done = true;
}

template <typename Work> double bestMilliseconds(Work work)
{
    double best = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString home = dir.path();
    ManualClock clock(kNow);
    // Jobs the pass must look at, none of them due.
    const auto adjust = [](StoreDataset::Records &records) {
        for (qsizetype j = 0; j < records.loops.size(); ++j) {
            Loop &loop = records.loops[j];
            if (j % 4 == 0)
                loop.urgency = Urgency::high;
            else if (j % 8 == 1)
                loop.urgency = Urgency::priority;
            else if (j % 16 == 3)
                loop.snoozedUntil = kNow.addDays(1);
        }
    };
    const std::unique_ptr<Store> opened =
        StoreDataset::open(home, StoreDataset::Size{kJobs, 4, std::max(1, kJobs / 5), kJobs * 20}, adjust, clock);
    Store &store = *opened;
    std::printf("%d jobs, with %d held sends and %d repeating routines\n", kJobs, kHeld, kRoutines);
    store.setSetupCompletedAt(kNow.addDays(-30));
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QList<HeldSend> held;
    for (int i = 0; i < kHeld; ++i) {
        HeldSend send;
        send.stepID = QStringLiteral("S%1-0").arg(i);
        send.heldSince = kNow.addSecs(-60);
        send.releaseAt = kNow.addSecs(86'400 + i);
        if (i % 2 == 0)
            send.setKind(HeldSend::Kind::scheduled);
        held.append(send);
    }
    store.setHeldSends(held);
    QList<PolicyKit::Routine> routines;
    for (int r = 0; r < kRoutines; ++r) {
        PolicyKit::RepeatRule rule{PolicyKit::RepeatRule::Daily{}, r % 24, r % 60};
        routines.append(PolicyKit::Routine(QStringLiteral("R%1").arg(r), QStringLiteral("v"), QStringLiteral("Daily"),
                                           PolicyKit::RoutineTrigger{PolicyKit::RoutineTrigger::Repeating{rule}},
                                           std::nullopt, {QStringLiteral("Check the rota")}, {}, {},
                                           PolicyKit::Routine::Status::Active, {}));
    }
    store.setRoutines(routines);
    for (const PolicyKit::Routine &routine : routines)
        RepeatingRoutines::seedRepeat(store, routine, kNow, zone);
    // Every job was notified a minute ago: nothing to post again.
    store.editAllLoops([](QList<Loop> &loops) {
        for (Loop &loop : loops)
            loop.lastNotifiedAt = kNow.addSecs(-60);
    });
    if (!store.save())
        qFatal("cannot save the dataset's additions");

    CountingNotifier notifier;
    EngineParts parts;
    parts.gateway = std::make_shared<ApplicationGateway>();
    Engine engine(store, &notifier, false, std::move(parts));
    const Config config = store.config();

    const auto tick = [&] {
        engine.offerAwaitingDrafts(kNow);
        bool done = false;
        QCoro::Task<void> driver = finish(engine.releaseScheduledWork(kNow), &done);
        if (!done)
            qFatal("the release pass waited with nothing due");
        engine.armScheduledRelease();
    };
    const auto renotify = [&] { engine.renotify(config); };
    const auto floor = [&] {
        qsizetype seen = 0;
        for (const Loop &loop : store.loops()) {
            seen += loop.status == Loop::Status::open && !loop.snoozedUntil && loop.lastNotifiedAt &&
                    loop.source != Source::calendar && loop.urgency != Urgency::normal && !loop.visibleFrom &&
                    !loop.dueAt && !loop.nextCheckAt && loop.origin == LoopOrigin::composer && !loop.startsAt;
        }
        for (const Step &step : store.steps())
            seen += step.loopID.has_value() && step.id.size() > 40;
        for (const HeldSend &send : store.heldSends())
            seen += send.kind() == HeldSend::Kind::scheduled && send.state == HeldSend::State::holding &&
                    send.releaseAt <= kNow;
        benchmark::DoNotOptimize(seen);
    };

    double tickMs = 1e300;
    double renotifyMs = 1e300;
    double floorMs = 1e300;
    for (int i = 0; i < 3; ++i) {
        tickMs = std::min(tickMs, bestMilliseconds(tick));
        renotifyMs = std::min(renotifyMs, bestMilliseconds(renotify));
        floorMs = std::min(floorMs, bestMilliseconds(floor));
    }
    // One routine has earned automatic sends; no step is that routine's, so still nothing is held.
    const PolicyKit::TrustKey earned(QStringLiteral("R0"), PolicyKit::ActionClass::Send,
                                     PolicyKit::RecipientClass(QStringLiteral("unknown")));
    store.trustLadder().promote(earned, QStringLiteral("v"), PolicyKit::TrustLevel::Auto,
                                PolicyKit::Duration::seconds(30));
    double earnedTickMs = 1e300;
    for (int i = 0; i < 3; ++i)
        earnedTickMs = std::min(earnedTickMs, bestMilliseconds(tick));
    qsizetype offered = 0;
    for (const Step &step : store.steps())
        offered += step.kind == StepKind::draft && step.awaitsApproval();
    std::printf("%lld drafts awaiting approval offered each tick\n", qlonglong(offered));
    if (store.heldSends().size() != kHeld)
        qFatal("the offers held %lld drafts", qlonglong(store.heldSends().size() - kHeld));
    qsizetype looked = 0;
    for (const Loop &loop : store.loops())
        looked += Renotify::mayRenotify(loop);
    std::printf("%lld jobs the re-notification pass looks at\n", qlonglong(looked));
    if (notifier.posts != 0)
        qFatal("expected nothing posted, got %d", notifier.posts);
    if (!engine.nextReleaseTimer())
        qFatal("the one-shot timer was not armed");

    std::printf("%-40s %9.3f ms   floor %9.3f ms   ratio %.2f\n", "release tick, nothing due", tickMs, floorMs,
                tickMs / floorMs);
    std::printf("%-40s %9.3f ms   floor %9.3f ms   ratio %.2f\n", "release tick, one routine trusted", earnedTickMs,
                floorMs, earnedTickMs / floorMs);
    std::printf("%-40s %9.3f ms   floor %9.3f ms   ratio %.2f\n", "renotify, nothing to post", renotifyMs, floorMs,
                renotifyMs / floorMs);
    return 0;
}
