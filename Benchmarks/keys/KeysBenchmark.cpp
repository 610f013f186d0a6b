// The owner's keys on a large folder, through the same objects the window wires (the shell's key
// handling, on Today and on All jobs, and the engine's actions, the open-jobs snapshot with the tray and the sidebar on
// it, Today's view-model on its digest, the job pane following Today's selection, the router): each key's time is the
// main thread's from the key to the end of the work it queued (the event loop run until nothing is left), the median of
// several presses on jobs of their own. Printed beside the floor, one job's edit and save, and the target: at most 100
// ms at 10,000 jobs, 200 ms at 50,000. KEYS_JOBS, a comma-separated list of job counts (10,000 and 50,000), sets the
// folders (4 drafts and 20 messages a job, a conversation for every five jobs, Today's spread of states).
#include "Corvick/App/EngineJobActions.hpp"
#include "Corvick/App/EngineShellActions.hpp"
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/UI/Job/ApproveButtonController.hpp"
#include "Corvick/UI/Job/JobPageModel.hpp"
#include "Corvick/UI/Shell/MainWindowModel.hpp"
#include "Corvick/UI/Shell/OpenJobsSnapshot.hpp"
#include "Corvick/UI/Shell/Router.hpp"
#include "Corvick/UI/Shell/SidebarModel.hpp"
#include "Corvick/UI/Shell/TrayModel.hpp"
#include "Corvick/UI/Today/TodayViewModel.hpp"
#include "CorvickCore/Gateway/OutboundSender.hpp"
#include "Support/BestTime.hpp"
#include "Support/Headless.hpp"
#include "Support/TodayDataset.hpp"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Corvick;

namespace {

constexpr int kPresses = 7;
const QString kOwnerLine = QStringLiteral("+15550009999");

// Accepts every send at once, as a sender that answers quickly would.
class AcceptingSender : public OutboundSender
{
public:
    qsizetype sent = 0;
    QCoro::Task<SendAttempt> send(SendRequest request, std::shared_ptr<GatewayToken> token) override
    {
        token->redeem(request);
        ++sent;
        co_return SendAttempt::make(request.step.id, request.step.revision, QStringLiteral("P-%1").arg(sent));
    }
};

// Today's spread, with drafts the gateway can send: from the owner's line, to the conversation's
// participant, written after its last activity.
void sendable(StoreDataset::Records &records)
{
    TodayDataset::spread(records);
    for (Conversation &conversation : records.conversations)
        conversation.account = kOwnerLine;
    for (Step &step : records.steps) {
        const Conversation &conversation =
            records.conversations.at(step.loopID->mid(1).toInt() % records.conversations.size());
        step.sender = kOwnerLine;
        step.destinations = conversation.participantIDs;
        step.partyVersions = QMap<QString, qint64>{{conversation.id, conversation.activityVersion}};
        step.partyActivityAt = QMap<QString, QDateTime>{{conversation.id, *conversation.lastActivityAt}};
    }
}

// The main thread's time from a key to the end of the work it queued: the key's own call, then
// every turn of the event loop until nothing is left (the screens' refreshes queued for the end of
// the turn, the open jobs taken off the main thread and shown, a send's coroutine). Waiting for
// work on other threads is not counted; `shown` is the whole time until the screens show the
// change.
struct Press
{
    explicit Press(std::function<bool()> busy)
        : busy(std::move(busy))
    {
    }
    std::function<bool()> busy;
    double held = 0;
    QElapsedTimer since;

    void start() { since.start(); }
    template <typename F> void run(F &&work) { held += CorvickBench::milliseconds(std::forward<F>(work)); }
    void settle(const std::function<bool()> &done = {})
    {
        for (int turn = 0; turn < 100'000; ++turn) {
            run([] {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            });
            const bool waiting = busy() || (done && !done());
            if (!waiting && turn >= 3)
                return;
            if (waiting)
                QThread::usleep(1'000);
        }
        qFatal("the key's work did not end");
    }
    [[nodiscard]] double shown() const { return double(since.nsecsElapsed()) / 1e6; }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

void report(const char *what, double held, double shown, double floor, double target)
{
    std::printf("%-24s %8.2f ms   floor %6.2f ms   ratio %6.2f   target %3.0f ms%s   (shown after %.0f ms)\n", what,
                held, floor, held / floor, target, held <= target ? "" : "  MISSED", shown);
}

void measure(int jobs)
{
    QTemporaryDir dir;
    ManualClock clock{TodayDataset::kNow};
    const std::unique_ptr<Store> opened =
        StoreDataset::open(dir.path(), StoreDataset::Size{jobs, 4, std::max(1, jobs / 5), jobs * 20}, sendable, clock);
    Store &store = *opened;
    store.setHeldSends(TodayDataset::heldSends(store.steps()));
    store.setFreshness(TodayDataset::freshness());
    store.setSetupCompletedAt(TodayDataset::kNow.addDays(-30));
    store.todayLastSeen() = TodayDataset::kNow.addSecs(-3600);
    if (!store.save())
        qFatal("cannot save the folder");

    int edit = 0;
    std::vector<double> floors;
    for (int i = 0; i < kPresses; ++i) {
        const QString id = QStringLiteral("L%1").arg(1 + 4 * i);
        floors.push_back(CorvickBench::milliseconds([&] {
            store.editLoop(*store.index(id), [&](Loop &loop) { loop.title = QStringLiteral("Edited %1").arg(++edit); });
            if (!store.save())
                qFatal("the floor's save failed");
        }));
    }
    const double floor = median(floors);

    EngineParts parts;
    auto sender = std::make_shared<AcceptingSender>();
    parts.senders = sender;
    Engine engine(store, nullptr, false, std::move(parts));
    EngineShellActions actions(engine);
    OpenJobsSnapshot openJobs(store);
    MainWindowModel::Options options;
    options.now = [&clock] { return clock.now(); };
    MainWindowModel shell(openJobs, actions, options);
    shell.setRoute(AppRoute::of(AppRoute::Kind::today));
    TrayModel tray(openJobs, actions, [&clock] { return clock.now(); });
    SidebarModel sidebar(openJobs, [&clock] { return clock.now(); });
    Today::TodayViewModel::Options todayOptions;
    todayOptions.digests = &openJobs;
    Today::TodayViewModel today(store, todayOptions);
    today.setShown(true);
    EngineJobActions jobActions(engine);
    Job::JobPageModel::Options pageOptions;
    Job::JobPageModel pane(jobActions, pageOptions);
    pane.approve()->setKeyboardTarget(true);
    // As the window wires them: Today's selection and the shell's follow each other, the pane
    // shows the selected job, and the router's links go to the shell.
    QObject::connect(&today, &Today::TodayViewModel::selectedChanged, &shell,
                     [&] { shell.setSelectedText(today.selected()); });
    QObject::connect(&shell, &MainWindowModel::selectionChanged, &today, [&] {
        if (today.selected() != shell.selectedText())
            today.setSelected(shell.selectedText());
        pane.setLoopId(shell.selectedText());
    });
    Router router;
    QObject::connect(&router, &Router::pendingLinkChanged, &shell, [&] {
        if (shell.applyLink(router.pendingLink()))
            router.clearLater(*router.pendingLink());
    });
    Press([&] { return openJobs.taking(); }).settle();

    // Jobs Today shows with drafts still to approve, a fresh one for every press.
    QStringList fresh;
    for (int j = 0; j < jobs; ++j)
        if (j % 4 == 0 && j % 9 != 0 && j % 20 != 0 && j % 33 != 0)
            fresh.append(QStringLiteral("L%1").arg(j));
    fresh = fresh.mid(40);
    const auto next = [&] {
        if (fresh.isEmpty())
            qFatal("no job left to press on");
        return fresh.takeFirst();
    };
    // Puts a job under Today's selection, untimed, as the owner's earlier moves would.
    const auto select = [&](const QString &id) {
        shell.setRoute(AppRoute::of(AppRoute::Kind::today));
        shell.setSelected(id);
        Press([&] { return openJobs.taking(); }).settle();
    };
    // Each key on jobs of its own: the median of the main thread's times, and of the times until shown.
    const auto timeKey = [&](const char *what, const std::function<void(const QString &, Press &)> &key) {
        std::vector<double> held;
        std::vector<double> shown;
        for (int i = 0; i < kPresses; ++i) {
            const QString id = next();
            select(id);
            Press timing([&] { return openJobs.taking(); });
            timing.start();
            key(id, timing);
            held.push_back(timing.held);
            shown.push_back(timing.shown());
        }
        report(what, median(held), median(shown), floor, jobs > 10'000 ? 200 : 100);
    };
    std::printf("%d jobs, %lld steps, load ", jobs, qint64(store.steps().size()));
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("%s", load.readLine().constData());
    const auto byKey = [&](const char *key) {
        return [&, key](const QString &, Press &timing) {
            timing.run([&] {
                KeyPress keyPress;
                keyPress.key = QString::fromLatin1(key);
                shell.handleKey(keyPress, KeyScene{});
            });
            timing.settle();
        };
    };
    timeKey("\"j\" next job", byKey("j"));
    // All jobs' rows run newest change first, over every job of the folder.
    timeKey("\"j\" in All jobs", [&](const QString &id, Press &timing) {
        shell.setRoute(AppRoute::of(AppRoute::Kind::loops));
        shell.setSelected(id);
        byKey("j")(id, timing);
    });
    timeKey("\"s\" snooze", byKey("s"));
    timeKey("\"r\" reject a draft", byKey("r"));
    timeKey("\"d\" done", byKey("d"));
    const qsizetype sentBefore = sender->sent;
    // "a" arms the pane's approve button; the pointer's press within the arm sends.
    timeKey("\"a\" approve and send", [&](const QString &id, Press &timing) {
        byKey("a")(id, timing);
        timing.run([&] { pane.approve()->press(); });
        timing.settle([&] { return !pane.approve()->working(); });
    });
    if (sender->sent - sentBefore != kPresses)
        qFatal("approve sent %lld of %d drafts", qint64(sender->sent - sentBefore), kPresses);
    timeKey("router's open of a job", [&](const QString &id, Press &timing) {
        timing.run([&] { router.open(DeepLink{DeepLink::Kind::loop, id}, actions, Router::Origin::owner); });
        timing.settle();
    });
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    CorvickBench::useOffscreenUnlessSet();
    QGuiApplication app(argc, argv);
    const QString sizes = qEnvironmentVariable("KEYS_JOBS", QStringLiteral("10000,50000"));
    for (const QString &size : sizes.split(QLatin1Char(','), Qt::SkipEmptyParts))
        measure(size.toInt());
    return 0;
}
