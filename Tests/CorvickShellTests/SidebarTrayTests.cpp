// The sidebar's counts, sync line and update offer, and the tray's label and rows, over a real
// store; a job change updates rows in place.
#include "CorvickCore/Store/StoreViews.hpp"
#include "ShellTestSupport.hpp"
#include "TestSupport/HeldPool.hpp"

#include "Corvick/App/TrayItem.hpp"
#include "Corvick/UI/Shell/SidebarModel.hpp"
#include "Corvick/UI/Shell/TrayModel.hpp"
#include "Corvick/UI/Today/TodayViewModel.hpp"
#include "CorvickCore/Agent/LocalAgentDetector.hpp"
#include "CorvickCore/Presenters/StepPresentation.hpp"
#include "CorvickCore/Support/OffMain.hpp"

#include <QAbstractItemModelTester>
#include <QLineF>
#include <QPainter>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace SidebarTrayTestsFile {
namespace {

using namespace ShellTest;

SourceFreshness source(QString id, std::optional<qint64> successAgo, std::optional<QString> error = std::nullopt)
{
    SourceFreshness f;
    f.id = std::move(id);
    if (successAgo)
        f.lastSuccessAt = kNow.addSecs(-*successAgo);
    f.lastError = std::move(error);
    return f;
}

TEST(SidebarSyncLine, FirstErrorWinsElseTheStalestSuccess)
{
    const struct
    {
        QList<SourceFreshness> freshness;
        QString line;
    } cases[] = {
        {{}, "No sources checked yet"},
        {{source("mail", std::nullopt), source("calendar", std::nullopt)}, "No sources checked yet"},
        {{source("mail", 60), source("imessage", 30, QString())}, "Messages needs attention"},
        {{source("Messages", 60, "x"), source("mail", 30, "y")}, "Messages needs attention"},
        {{source("quo", 10, "x")}, "Quo needs attention"},
        {{source("projects", 10, "bad file")}, "projects needs attention"},
    };
    for (const auto &row : cases)
        EXPECT_EQ(SidebarModel::syncLine(row.freshness, kNow), row.line);
    const QString synced = SidebarModel::syncLine({source("mail", 300), source("calendar", 7200)}, kNow);
    EXPECT_TRUE(synced.startsWith("Synced ")) << synced.toStdString();
    EXPECT_TRUE(synced.contains('2')) << "the stalest source, two hours ago: " << synced.toStdString();
}

class SidebarAndTray : public ShellFixture
{
protected:
    void SetUp() override
    {
        openStore();
        ProjectIndex index;
        index.projects = {Project{"pmg", "Pine Manor", {}, {}, {}}, Project{"oak", "Oak", {}, {}, {}}};
        store->setProjects(index);
        addJobs();
        // Mail and Calendar are read here, so their records count.
        CorvickTest::writeFile(store->filePath(QStringLiteral("config.json")), R"({"mail": true, "calendar": true})");
    }
};

TEST_F(SidebarAndTray, CountsFollowJobChangesWithoutAReset)
{
    SidebarModel sidebar(*openJobs, [] { return kNow; });
    QAbstractItemModelTester tester(sidebar.businesses(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(sidebar.todayCount(), 3);
    EXPECT_EQ(sidebar.reviewText(), "1 draft to review");
    ASSERT_EQ(sidebar.businesses()->rows().size(), 2);
    EXPECT_EQ(sidebar.businesses()->rows().at(0).count, 0);

    QSignalSpy resets(sidebar.businesses(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(sidebar.businesses(), &QAbstractItemModel::dataChanged);
    QList<Loop> loops = store->loops();
    loops[1].projectID = QStringLiteral("pmg");
    store->setLoops(loops);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(sidebar.businesses()->rows().at(0).count, 1);

    store->setSteps({draft("S1", "A"), draft("S2", "B")});
    EXPECT_EQ(sidebar.reviewText(), "2 drafts to review");
    store->setSteps({});
    EXPECT_EQ(sidebar.reviewText(), QString());
}

// Each figure counts what its words name, as Today's list beside it counts: the Today row the jobs
// "Everything open" lists (those waiting on the other party too, not a job in no queue), the
// drafts the drafts of the "Ready to approve" jobs (two in one job count twice; a question is no
// draft; an urgent job's draft is under "Needs you now").
TEST_F(SidebarAndTray, CountsAreTodaysCounts)
{
    store->setLoops({job(QStringLiteral("A")), job(QStringLiteral("B"), LoopState::needsInput),
                     job(QStringLiteral("T"), LoopState::waitingOnThem), job(QStringLiteral("N"), LoopState::done),
                     job(QStringLiteral("U"), [](Loop &l) { l.urgency = Urgency::priority; })});
    Step question = draft(QStringLiteral("Q"), QStringLiteral("B"));
    question.kind = StepKind::question;
    store->setSteps({draft(QStringLiteral("S1"), QStringLiteral("A")), draft(QStringLiteral("S2"), QStringLiteral("A")),
                     question, draft(QStringLiteral("S3"), QStringLiteral("U"))});
    SidebarModel sidebar(*openJobs, [] { return kNow; });
    TrayModel tray(*openJobs, actions, [] { return kNow; });
    EXPECT_EQ(sidebar.todayCount(), 4) << "A, B, T and U; N is in no queue";
    EXPECT_EQ(sidebar.reviewText(), "2 drafts to review");
    EXPECT_EQ(tray.draftCount(), 2);
    EXPECT_EQ(tray.draftLine(), "2 drafts");
    // A draft booked for a scheduled send waits for its time, not for approval.
    HeldSend scheduled;
    scheduled.id = QStringLiteral("H");
    scheduled.stepID = QStringLiteral("S2");
    scheduled.storedKind = HeldSend::Kind::scheduled;
    scheduled.state = HeldSend::State::holding;
    scheduled.releaseAt = kNow.addSecs(3600);
    store->setHeldSends({scheduled});
    EXPECT_EQ(sidebar.reviewText(), "1 draft to review");
    EXPECT_EQ(tray.draftCount(), 1);
    EXPECT_EQ(tray.draftLine(), "1 draft");
    // A 500 once the line had the text: it may have gone out. The draft waits for the owner to say
    // whether it did, not for an approval.
    store->setSendAttempts({SendAttempt::make(QStringLiteral("S1"), 1, std::nullopt, SendOutcome::unknown)});
    EXPECT_EQ(sidebar.reviewText(), QString());
    EXPECT_EQ(tray.draftLine(), "No drafts");
    EXPECT_EQ(sidebar.todayCount(), 4) << "A still waits on the owner's word";
    store->setSteps({});
    EXPECT_EQ(tray.draftLine(), "No drafts");
}

// The sync line is told again whenever the sources' freshness changes (a check that ends, a demo
// screen that marks a source), not only when the jobs do.
TEST_F(SidebarAndTray, SyncLineFollowsTheSources)
{
    SidebarModel sidebar(*openJobs, [] { return kNow; });
    QSignalSpy synced(&sidebar, &SidebarModel::syncChanged);
    store->setFreshness({source("mail", 120)});
    ASSERT_GE(synced.count(), 1);
    EXPECT_TRUE(sidebar.syncLine().startsWith("Synced ")) << sidebar.syncLine().toStdString();
    synced.clear();
    store->setFreshness({source("mail", 120, QStringLiteral("Mail stopped syncing"))});
    ASSERT_GE(synced.count(), 1);
    EXPECT_EQ(sidebar.syncLine(), "Mail needs attention");
    EXPECT_TRUE(sidebar.syncError());
}

// The tray and the sidebar read one snapshot of the open jobs: a job change takes it once and
// refreshes each reader once; a change only one of them shows refreshes that one alone.
TEST_F(SidebarAndTray, OneJobChangeTakesTheOpenJobsOnceForBoth)
{
    SidebarModel sidebar(*openJobs, [] { return kNow; });
    TrayModel tray(*openJobs, actions, [] { return kNow; });
    QSignalSpy takes(openJobs.get(), &OpenJobsSnapshot::changed);
    QSignalSpy sidebarChanges(&sidebar, &SidebarModel::changed);
    QSignalSpy trayChanges(&tray, &TrayModel::changed);

    QList<Loop> loops = store->loops();
    loops[0].status = Loop::Status::done;
    store->setLoops(loops);
    EXPECT_EQ(takes.count(), 1);
    EXPECT_EQ(sidebarChanges.count(), 1);
    EXPECT_EQ(trayChanges.count(), 1);
    EXPECT_EQ(openJobs->openCount(), 2);
    EXPECT_EQ(sidebar.todayCount(), 2);
    EXPECT_EQ(tray.labelCount(), 2);
    // A was the job with the draft: nothing waits for approval any more.
    EXPECT_EQ(sidebar.draftCount(), 0);
    EXPECT_EQ(tray.draftCount(), 0);

    store->setLastError(QStringLiteral("Something broke"));
    store->setPaused(true);
    EXPECT_EQ(takes.count(), 1);
    EXPECT_EQ(trayChanges.count(), 2);
    EXPECT_EQ(sidebarChanges.count(), 2);
    EXPECT_EQ(tray.lastError(), "Something broke");
    EXPECT_TRUE(sidebar.busy());
}

// The snapshot keeps counts and the first few jobs of each list, not every open job: on folders of
// every mix its figures are those the store's full lists give, and a list shorter than the snapshot
// keeps, or one longer, is cut where the full list is.
TEST_F(SidebarAndTray, TheSnapshotSaysWhatTheFullListsSay)
{
    const QStringList projects{"pmg", "oak", "gone"};
    // Job i of a folder of `jobs`, its traits from i times `stride` in several cycles, so that
    // each folder mixes states, urgencies, projects, snoozes, calendar jobs and steps differently.
    const auto folder = [&](int jobs, int stride) {
        QList<Loop> loops;
        QList<Step> steps;
        static const LoopState states[] = {LoopState::needsYou, LoopState::needsInput, LoopState::waitingOnThem,
                                           LoopState::working, LoopState::readyForYou};
        for (int i = 0; i < jobs; ++i) {
            const int k = i * stride;
            const QString id = QStringLiteral("J%1").arg(i);
            loops.append(job(id, [&](Loop &l) {
                l.state = states[k % 5];
                l.urgency = k % 7 == 0 ? Urgency::priority : k % 3 == 0 ? Urgency::high : Urgency::normal;
                l.lastInboundAt = kNow.addSecs(-60 * ((k * 13) % 97));
                if (k % 4 != 3)
                    l.projectID = projects.at(k % 3);
                if (k % 11 == 5)
                    l.snoozedUntil = kNow.addSecs(3600);
                if (k % 13 == 6)
                    l.status = Loop::Status::done;
                if (k % 17 == 2)
                    l.source = Source::calendar;
                if (k % 19 == 4)
                    l.reply = QStringLiteral("Single reply");
            }));
            switch (k % 6) {
            case 0:
            case 1:
                steps.append(draft("D" + id, id));
                break;
            case 2:
                steps.append(PresentersTest::question("Q" + id, id));
                break;
            case 3: {
                // A draft that follows a rejected one can't be approved; one that follows a sent
                // one can.
                Step first = draft("F" + id, id, k % 12 == 3 ? QStringLiteral("rejected") : QStringLiteral("sent"));
                Step next = draft("N" + id, id);
                next.dependsOn = {first.id};
                steps.append({first, next});
                break;
            }
            case 4:
                steps.append(draft("S" + id, id, QStringLiteral("sent")));
                break;
            default:
                break;
            }
        }
        store->setLoops(loops);
        store->setSteps(steps);
    };
    const auto ids = [](const auto &loops, qsizetype first) {
        QStringList found;
        for (const Loop &loop : loops)
            if (found.size() < first)
                found.append(loop.id);
        return found;
    };
    const auto idOf = [](const std::optional<Loop> &loop) { return loop ? loop->id : QString(); };
    const struct
    {
        int jobs;
        int stride;
    } cases[] = {{0, 1}, {1, 1}, {2, 3}, {5, 2}, {12, 1}, {40, 5}, {60, 7}, {90, 11}};
    // The snapshot reads the store's index of steps by job while it stands, and indexes the steps
    // itself once an edit of the whole list has dropped it: the lists must not tell the two apart.
    const auto dropStepIndex = [&] { store->editAllSteps([](QList<Step> &) {}); };
    for (const auto &row : cases)
        for (const bool dropped : {false, true}) {
            folder(row.jobs, row.stride);
            if (dropped)
                dropStepIndex();
            ASSERT_EQ(store->indexedSteps().has_value(), !dropped);
            const QString label =
                QStringLiteral("%1 jobs, stride %2%3").arg(row.jobs).arg(row.stride).arg(dropped ? ", own index" : "");
            const QList<Loop> open = StoreViews::openFlags(*store);
            const QList<Loop> waitingApproval = StoreViews::needsApproval(*store);
            QList<Loop> ready;
            QSet<QString> readyIDs;
            for (const Loop &loop : waitingApproval) {
                const QList<Step> own = StoreViews::steps(*store, loop.id);
                if (std::any_of(own.cbegin(), own.cend(),
                                [&](const Step &step) { return StepPresentation::approvable(step, own); })) {
                    ready.append(loop);
                    readyIDs.insert(loop.id);
                }
            }
            QList<Loop> priority;
            QList<Loop> waitingOnYou;
            for (const Loop &loop : open) {
                if (loop.urgency == Urgency::priority)
                    priority.append(loop);
                else if ((loop.state == LoopState::needsYou || loop.state == LoopState::needsInput) &&
                         !readyIDs.contains(loop.id))
                    waitingOnYou.append(loop);
            }
            const qsizetype listed = OpenJobsSnapshot::listed;
            EXPECT_EQ(openJobs->openCount(), open.size()) << label.toStdString();
            EXPECT_EQ(idOf(openJobs->firstOpen()), ids(open, 1).join(QString())) << label.toStdString();
            EXPECT_EQ(openJobs->priorityCount(), priority.size()) << label.toStdString();
            EXPECT_EQ(idOf(openJobs->firstPriority()), ids(priority, 1).join(QString())) << label.toStdString();
            for (const QString &project : projects + QStringList{"none"})
                EXPECT_EQ(
                    openJobs->openIn(project),
                    std::count_if(open.cbegin(), open.cend(), [&](const Loop &l) { return l.projectID == project; }))
                    << label.toStdString() << " " << project.toStdString();
            EXPECT_EQ(openJobs->needsApprovalCount(), waitingApproval.size()) << label.toStdString();
            EXPECT_EQ(ids(openJobs->needsApproval(), listed), ids(waitingApproval, listed)) << label.toStdString();
            EXPECT_EQ(ids(openJobs->readyForYou(), listed), ids(ready, listed)) << label.toStdString();
            EXPECT_EQ(ids(openJobs->waitingOnYou(), listed), ids(waitingOnYou, listed)) << label.toStdString();
            // The lists keep no more than the readers show.
            EXPECT_LE(openJobs->readyForYou().size(), listed);
            EXPECT_LE(openJobs->waitingOnYou().size(), listed);
        }
}

// While a check runs, its job changes of one event-loop turn take the open jobs once, at the turn's
// end and off the main thread; a take that a later change overtook is not shown, and the check's
// end takes what it left without waiting for the end of the turn.
TEST_F(SidebarAndTray, CheckChangesTakeTheOpenJobsOncePerTurn)
{
    SidebarModel sidebar(*openJobs, [] { return kNow; });
    QSignalSpy takes(openJobs.get(), &OpenJobsSnapshot::changed);
    store->setChecking(true);
    for (int round = 0; round < 3; ++round) {
        store->editAllLoops([round](QList<Loop> &loops) { loops[round].status = Loop::Status::done; });
        store->editAllSteps([](QList<Step> &steps) { steps.clear(); });
    }
    EXPECT_EQ(takes.count(), 0);
    EXPECT_EQ(sidebar.todayCount(), 3);
    EXPECT_TRUE(openJobs->taking());
    ASSERT_TRUE(takes.wait(5000));
    EXPECT_EQ(takes.count(), 1);
    EXPECT_FALSE(openJobs->taking());
    EXPECT_EQ(sidebar.todayCount(), 0);
    EXPECT_EQ(sidebar.draftCount(), 0);

    // A change while a take runs: the take in flight is followed by one of the change.
    QList<Loop> loops = store->loops();
    loops[0].status = Loop::Status::open;
    store->setLoops(loops);
    QCoreApplication::processEvents();
    loops[1].status = Loop::Status::open;
    store->setLoops(loops);
    store->setChecking(false);
    EXPECT_TRUE(openJobs->taking());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openJobs->taking(); }, 5000));
    EXPECT_EQ(sidebar.todayCount(), 2);
    const qsizetype taken = takes.count();
    EXPECT_GE(taken, 2);
    EXPECT_LE(taken, 3);
    // Outside a check each change is shown as it is made.
    loops[2].status = Loop::Status::open;
    store->setLoops(loops);
    EXPECT_EQ(takes.count(), taken + 1);
    EXPECT_EQ(sidebar.todayCount(), 3);
}

// Off the main thread the snapshot reads a copy of the records of its own, brought up to date one
// changed job or step at a time: after edits of one record, appends (also while a take runs) and
// changes of a whole list it shows what a snapshot taken afresh shows.
TEST_F(SidebarAndTray, TakesFollowEachChangedRecord)
{
    store->setChecking(true);
    const auto shows = [](const OpenJobsSnapshot &snapshot) {
        QStringList shown;
        const auto listOf = [&](const char *what, const QList<Loop> &loops) {
            QStringList ids;
            for (const Loop &loop : loops)
                ids.append(loop.id + QLatin1Char('/') + loop.title);
            shown.append(QString::fromLatin1(what) + QLatin1Char(' ') + ids.join(QLatin1Char(',')));
        };
        shown.append(QStringLiteral("open %1 priority %2 approval %3 today %4 drafts %5")
                         .arg(snapshot.openCount())
                         .arg(snapshot.priorityCount())
                         .arg(snapshot.needsApprovalCount())
                         .arg(snapshot.todayJobs())
                         .arg(snapshot.readyDrafts()));
        listOf("needs approval", snapshot.needsApproval());
        listOf("ready", snapshot.readyForYou());
        listOf("waiting on you", snapshot.waitingOnYou());
        for (const QString &key : TodayDigest::sectionOrder())
            listOf(qPrintable(key), snapshot.digest().sections.value(key).items);
        shown.append(snapshot.digest().readyIDs.join(QLatin1Char(',')));
        shown.append(snapshot.digest().readyLine.value_or(QString()));
        return shown;
    };
    const auto settled = [](const OpenJobsSnapshot &snapshot) {
        return QTest::qWaitFor([&] { return !snapshot.taking(); }, 5000);
    };
    const auto agree = [&](const char *when) {
        ASSERT_TRUE(settled(*openJobs)) << when;
        const OpenJobsSnapshot afresh(*store);
        ASSERT_TRUE(settled(afresh)) << when;
        EXPECT_EQ(shows(*openJobs), shows(afresh)) << when;
    };
    const auto position = [&](const char *id) { return *store->index(QString::fromLatin1(id)); };
    ASSERT_TRUE(settled(*openJobs));

    store->editLoop(position("B"), [](Loop &loop) { loop.urgency = Urgency::priority; });
    QCoreApplication::processEvents();
    agree("one job edited");

    store->appendStep(draft(QStringLiteral("S2"), QStringLiteral("C")));
    QCoreApplication::processEvents();
    // Changes while that take runs are taken after it.
    store->editLoop(position("C"), [](Loop &loop) { loop.title = QStringLiteral("Renamed"); });
    store->appendLoop(job(QStringLiteral("D"), [](Loop &loop) { loop.lastInboundAt = kNow.addSecs(-30); }));
    store->appendStep(draft(QStringLiteral("S3"), QStringLiteral("D")));
    agree("steps and a job appended");

    store->editStep(*store->approvalIndex(QStringLiteral("S1")),
                    [](Step &step) { step.status = QStringLiteral("sent"); });
    QCoreApplication::processEvents();
    agree("one step edited");

    store->editAllLoops([](QList<Loop> &loops) { loops.first().status = Loop::Status::done; });
    QCoreApplication::processEvents();
    agree("the jobs edited whole");

    store->editLoop(position("D"), [](Loop &loop) { loop.state = LoopState::waitingOnThem; });
    store->editStep(*store->approvalIndex(QStringLiteral("S3")),
                    [](Step &step) { step.status = QStringLiteral("sent"); });
    QCoreApplication::processEvents();
    agree("one record of each after a whole change");
}

// A take of lists changed whole copies them record by record on the main thread before it goes to
// the pool: while the take waits there, the store's lists are the store's alone, so its edit of
// one job or step copies no other, and the take that follows shows the edits.
TEST_F(SidebarAndTray, ATakeOnItsWayLeavesTheStoresListsUnshared)
{
    store->setChecking(true);
    CorvickTest::HeldPool held(offMainPool());
    OpenJobsSnapshot snapshot(*store);
    ASSERT_TRUE(QTest::qWaitFor([&] { return snapshot.taking(); }, 1000));
    QCoreApplication::processEvents();
    const Loop *jobs = store->loops().constData();
    const Step *steps = store->steps().constData();
    store->editLoop(*store->index(QStringLiteral("B")), [](Loop &loop) { loop.urgency = Urgency::priority; });
    store->editStep(*store->approvalIndex(QStringLiteral("S1")),
                    [](Step &step) { step.status = QStringLiteral("sent"); });
    EXPECT_EQ(store->loops().constData(), jobs);
    EXPECT_EQ(store->steps().constData(), steps);

    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snapshot.taking(); }, 5000));
    ASSERT_TRUE(snapshot.firstPriority());
    EXPECT_EQ(snapshot.firstPriority()->id, "B");
    const OpenJobsSnapshot afresh(*store);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !afresh.taking(); }, 5000));
    EXPECT_EQ(snapshot.priorityCount(), afresh.priorityCount());
    EXPECT_EQ(snapshot.needsApprovalCount(), afresh.needsApprovalCount());
    EXPECT_EQ(snapshot.readyDrafts(), afresh.readyDrafts());
    EXPECT_EQ(snapshot.todayJobs(), afresh.todayJobs());
}

// The Today screen over the snapshot shows the snapshot's digest, retaken with every change the
// snapshot takes: the same tiles and rows as a screen that builds its own digest, on the owner's
// change and on a check's, and the sidebar counts what the screen lists.
TEST_F(SidebarAndTray, TodayShowsTheSnapshotsDigest)
{
    using Today::TodayViewModel;
    SidebarModel sidebar(*openJobs, [] { return kNow; });
    TodayViewModel::Options over;
    over.digests = openJobs.get();
    TodayViewModel shared(*store, over);
    TodayViewModel own(*store, {});
    const auto shows = [](const TodayViewModel &today) {
        QStringList shown;
        for (const Today::TodayTile &tile : today.tiles()->tiles())
            shown.append(tile.queue + QLatin1Char(' ') + QString::number(tile.count) + tile.line);
        for (const Today::TodayListItem &item : today.list()->items())
            shown.append(item.key);
        return shown;
    };
    const auto agree = [&](const char *when) {
        EXPECT_EQ(shows(shared), shows(own)) << when;
        EXPECT_EQ(shared.listTotal(), own.listTotal()) << when;
        EXPECT_EQ(sidebar.todayCount(), own.listTotal()) << when;
    };
    agree("at first");
    const QStringList before = shows(own);

    QList<Loop> loops = store->loops();
    loops[1].state = LoopState::waitingOnThem;
    loops.append(job(QStringLiteral("D"), [](Loop &l) { l.urgency = Urgency::priority; }));
    store->setLoops(loops);
    store->setSteps(
        {draft(QStringLiteral("S1"), QStringLiteral("A")), draft(QStringLiteral("S2"), QStringLiteral("C"))});
    QCoreApplication::processEvents();
    EXPECT_NE(shows(own), before);
    agree("after the owner's change");

    store->setChecking(true);
    store->editAllLoops([](QList<Loop> &all) { all[0].status = Loop::Status::done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openJobs->taking(); }, 5000));
    QCoreApplication::processEvents();
    agree("after a check's change");
    store->setChecking(false);
}

TEST_F(SidebarAndTray, SyncButtonIsOffWhileBusy)
{
    SidebarModel sidebar(*openJobs, [] { return kNow; });
    EXPECT_FALSE(sidebar.busy());
    EXPECT_EQ(sidebar.syncTooltip(), "Check for new messages now");
    store->setPaused(true);
    EXPECT_TRUE(sidebar.busy());
    EXPECT_EQ(sidebar.syncTooltip(), "Checking is paused");
    store->setPaused(false);
    store->setChecking(true);
    EXPECT_TRUE(sidebar.busy());
}

TEST_F(SidebarAndTray, DownloadOpensOnlyHttps)
{
    SidebarModel sidebar(*openJobs, [] { return kNow; });
    QList<QUrl> opened;
    sidebar.openUrl = [&](const QUrl &url) { opened.append(url); };
    sidebar.download();
    for (const QString &address : {QStringLiteral("file:///etc/passwd"), QStringLiteral("http://example.com/x"),
                                   QStringLiteral("not a url"), QStringLiteral("https://example.com/corvick.deb")}) {
        sidebar.setUpdateOffer(QStringLiteral("2.0"), address);
        sidebar.download();
    }
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.com/corvick.deb")});
}

// Answers the search for the agent tools from a fixed set.
class FixedAgents : public AgentDetecting
{
public:
    explicit FixedAgents(QStringList installed)
        : m_installed(std::move(installed))
    {
    }
    std::optional<QString> path(const QString &name, const std::optional<QString> &) const override
    {
        return m_installed.contains(name) ? std::optional(QStringLiteral("/usr/bin/") + name) : std::nullopt;
    }

private:
    QStringList m_installed;
};

TEST_F(SidebarAndTray, AgentsAreReadyOnlyWhenClaudeIsFound)
{
    const struct
    {
        QStringList installed;
        bool ready;
        QString title;
    } cases[] = {
        {{"claude"}, true, "Agents ready"},
        {{"claude", "codex"}, true, "Agents ready"},
        {{"codex"}, false, "Claude Code isn't installed"},
        {{}, false, "Claude Code isn't installed"},
    };
    for (const auto &row : cases) {
        SidebarModel sidebar(*openJobs, [] { return kNow; });
        EXPECT_FALSE(sidebar.agentsReady()) << "nothing is claimed before the search answers";
        EXPECT_FALSE(sidebar.agentsMissing());
        EXPECT_EQ(sidebar.agentsTitle(), QStringLiteral("Looking for Claude Code…"));
        auto agents = std::make_shared<FixedAgents>(row.installed);
        QSignalSpy changed(&sidebar, &SidebarModel::agentsChanged);
        sidebar.watchAgents(agents);
        // The answer may come back before the wait starts.
        ASSERT_TRUE(changed.count() > 0 || changed.wait(5000)) << row.title.toStdString();
        EXPECT_EQ(sidebar.agentsReady(), row.ready) << row.installed.join(',').toStdString();
        EXPECT_EQ(sidebar.agentsMissing(), !row.ready);
        EXPECT_EQ(sidebar.agentsTitle(), row.title);
        EXPECT_EQ(sidebar.agentsText().contains("npm install -g @anthropic-ai/claude-code"), !row.ready);
    }
}

// A folder that stays demo data only because its marker is damaged says why, where the sidebar
// says the agents are paused; a sound marker keeps the usual sentence.
TEST_F(SidebarAndTray, ADamagedDemoMarkerSaysWhyTheFolderStaysDemoData)
{
    const QString marker = path(QStringLiteral("data/demo-seed.json"));
    for (const QByteArray &content :
         {QByteArray("garbage"), QByteArray(R"({"kind":"corvick-synthetic-preview-v1"})")}) {
        SCOPED_TRACE(content.toStdString());
        openJobs.reset();
        store.reset();
        ASSERT_TRUE(CorvickTest::writeFile(marker, content));
        openStore();
        SidebarModel sidebar(*openJobs, [] { return kNow; });
        ASSERT_TRUE(sidebar.demo());
        EXPECT_EQ(sidebar.agentsTitle(), QStringLiteral("Agents paused (demo)"));
        if (content == "garbage")
            EXPECT_EQ(sidebar.agentsText(), marker + QStringLiteral(" holds no demo marker, so this folder stays demo "
                                                                    "data: nothing is checked, polled or sent here "
                                                                    "until the file is mended or removed."));
        else
            EXPECT_TRUE(sidebar.agentsText().startsWith(QStringLiteral("Claude Code and Codex run on this computer")));
    }
}

TEST_F(SidebarAndTray, OwnerNameIsTheAccountsName)
{
    EXPECT_FALSE(SidebarModel::fullUserName().isEmpty());
    EXPECT_FALSE(SidebarModel::fullUserName().contains(','));
}

// The tray's window is a frameless tool window (the kind a desktop keeps out of its taskbar, never
// a plain top-level window), made hidden, with the tray's rows in it.
TEST_F(SidebarAndTray, TheTrayWindowIsAFramelessToolWindow)
{
    TrayModel tray(*openJobs, actions, [] { return kNow; });
    const std::unique_ptr<QQuickView> window = TrayItem::makeWindow(tray);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->flags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(window->status(), QQuickView::Ready) << window->errors().value(0).toString().toStdString();
    EXPECT_EQ(window->rootObject()->property("tray").value<TrayModel *>(), &tray);
    EXPECT_EQ(window->title(), "Corvick tray");
}

// On a short screen the window takes at most the free area: the list scrolls, and the footer's
// "Open Corvick" stays inside the window (above a bottom panel once placed in that area).
TEST_F(SidebarAndTray, TheTrayWindowFitsTheFreeAreaWithItsFooterInView)
{
    TrayModel tray(*openJobs, actions, [] { return kNow; });
    const std::unique_ptr<QQuickView> window = TrayItem::makeWindow(tray);
    ASSERT_EQ(window->status(), QQuickView::Ready);
    const int natural = window->height();
    ASSERT_GT(natural, 300);
    for (const int free : {670, 300, natural + 100}) {
        TrayItem::fitWindow(*window, QRect(0, 0, 1100, free));
        EXPECT_LE(window->height(), free) << free;
        EXPECT_EQ(window->height(), std::min(natural, free)) << free;
        // Drawn, so the column has laid out its rows at the new height.
        EXPECT_EQ(window->grabWindow().height(), window->height());
        const auto *open = window->rootObject()->findChild<QQuickItem *>("openCorvick");
        ASSERT_TRUE(open);
        const QRectF button = open->mapRectToScene(QRectF(0, 0, open->width(), open->height()));
        EXPECT_LE(button.bottom(), window->height()) << free;
        EXPECT_GT(button.top(), 0) << free;
    }
}

TEST_F(SidebarAndTray, TrayLabel)
{
    TrayModel tray(*openJobs, actions, [] { return kNow; });
    EXPECT_EQ(tray.labelSymbol(), "bubble.left.fill");
    EXPECT_EQ(tray.labelCount(), 3);
    EXPECT_EQ(tray.toolTip(), "Corvick \u00b7 3 open jobs \u00b7 1 draft to review");
    ASSERT_EQ(tray.draftCount(), 1);
    QSignalSpy label(&tray, &TrayModel::labelChanged);
    QList<Loop> loops = store->loops();
    loops[2].urgency = Urgency::priority;
    loops[2].title = QStringLiteral("Pipe burst");
    store->setLoops(loops);
    EXPECT_EQ(tray.labelSymbol(), "exclamationmark.bubble.fill");
    EXPECT_EQ(label.count(), 1);
    EXPECT_TRUE(tray.toolTip().startsWith("Corvick \u00b7 3 open jobs \u00b7 1 priority \u00b7 "))
        << tray.toolTip().toStdString();
    // A change that moves neither symbol nor count does not redraw the icon.
    loops[0].title = QStringLiteral("Renamed");
    store->setLoops(loops);
    EXPECT_EQ(label.count(), 1);
    store->setLoops({loops[0]});
    EXPECT_EQ(tray.toolTip().section(" \u00b7 ", 0, 1), "Corvick \u00b7 1 open job");
    store->setLoops({});
    EXPECT_EQ(tray.labelSymbol(), "eye");
    EXPECT_EQ(tray.toolTip(), "Corvick \u00b7 No open jobs");
    store->setLastError(QStringLiteral("Something broke"));
    EXPECT_EQ(tray.labelSymbol(), "exclamationmark.triangle");
    EXPECT_EQ(tray.lastError(), "Something broke");
    EXPECT_TRUE(tray.empty());
    store->setFreshness({});
    EXPECT_EQ(tray.status(), "Not checked yet");
    store->setFreshness({source("mail", 10)});
    EXPECT_EQ(tray.status(), "Up to date");
    store->setFreshness({source("mail", 10), source("calendar", 10, "denied")});
    EXPECT_EQ(tray.status(), "Source needs attention");
}

// A failure stored for a local database raises the tray's warning and the sidebar's line while the
// source is switched on, and nothing once config.json switches it off (its record stays stored).
TEST_F(SidebarAndTray, ASourceSwitchedOffRaisesNoFailure)
{
    store->setFreshness({source("quo", 10), source("calendar", 10, "Calendar: no such file")});
    const struct
    {
        const char *config;
        const char *status;
        const char *syncLineStart;
        bool syncError;
    } cases[] = {
        {R"({"calendar": true})", "Source needs attention", "Calendar needs attention", true},
        {R"({"calendar": false})", "Up to date", "Synced ", false},
    };
    for (const auto &row : cases) {
        CorvickTest::writeFile(store->filePath(QStringLiteral("config.json")), row.config);
        TrayModel tray(*openJobs, actions, [] { return kNow; });
        SidebarModel sidebar(*openJobs, [] { return kNow; });
        EXPECT_EQ(tray.status(), row.status) << row.config;
        EXPECT_TRUE(sidebar.syncLine().startsWith(row.syncLineStart)) << sidebar.syncLine().toStdString();
        EXPECT_EQ(sidebar.syncError(), row.syncError) << row.config;
    }
    EXPECT_EQ(store->freshness().size(), 2);
}

// The label on the panels it sits on, whichever appearance the desktop has (a dark bar over a light
// desktop too): the symbol's whole shape stands out from the panel, and at 22 px a badge whose
// digits are tall enough to read.
TEST(TrayIcon, ReadsOnLightAndDarkPanelsAtPanelSize)
{
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const auto contrast = [&](QColor a, QColor b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    const QColor lightPanel(0xd7, 0xd7, 0xd7), darkPanel(0x2b, 0x2b, 0x2b);
    for (const bool dark : {false, true})
        for (const QColor &panel : {lightPanel, darkPanel}) {
            SCOPED_TRACE(std::string(dark ? "dark desktop, " : "light desktop, ") +
                         (panel == darkPanel ? "dark panel" : "light panel"));
            const QImage plain = TrayItem::labelImage("bubble.left.fill", 0, dark, 22);
            QImage onPanel(plain.size(), QImage::Format_ARGB32_Premultiplied);
            onPanel.fill(panel);
            QPainter(&onPanel).drawImage(0, 0, plain);
            // Where the label draws anything, and where what it draws stands out from the panel.
            QRect drawn, standsOut;
            double best = 1;
            for (int y = 0; y < plain.height(); ++y)
                for (int x = 0; x < plain.width(); ++x) {
                    if (plain.pixelColor(x, y).alpha() == 0)
                        continue;
                    drawn |= QRect(x, y, 1, 1);
                    const double c = contrast(onPanel.pixelColor(x, y), panel);
                    best = std::max(best, c);
                    if (c >= 3)
                        standsOut |= QRect(x, y, 1, 1);
                }
            ASSERT_FALSE(drawn.isEmpty()) << "the symbol draws nothing";
            EXPECT_GE(best, 4.5);
            // Within the two edge pixels a side that a ring or antialiasing may add.
            EXPECT_GE(standsOut.width(), drawn.width() - 4) << "the shape is lost on this panel";
            EXPECT_GE(standsOut.height(), drawn.height() - 4) << "the shape is lost on this panel";
        }
    for (const bool dark : {false, true}) {
        for (const int count : {7, 42}) {
            const QImage badged = TrayItem::labelImage("bubble.left.fill", count, dark, 22);
            // The badge is the red disc; the digits are the white pixels inside it.
            QRect disc;
            for (int y = 0; y < 22; ++y)
                for (int x = 0; x < 22; ++x)
                    if (const QColor c = badged.pixelColor(x, y); c.red() > 180 && c.green() < 100 && c.blue() < 100)
                        disc |= QRect(x, y, 1, 1);
            EXPECT_GE(disc.width(), 12) << count;
            const QPointF centre = QRectF(disc).center();
            int top = 22, bottom = -1;
            for (int y = disc.top(); y <= disc.bottom(); ++y)
                for (int x = disc.left(); x <= disc.right(); ++x)
                    if (const QColor c = badged.pixelColor(x, y);
                        c.red() > 200 && c.green() > 200 && c.blue() > 200 &&
                        QLineF(centre, QPointF(x + 0.5, y + 0.5)).length() < disc.width() / 2.0 - 1)
                        top = std::min(top, y), bottom = std::max(bottom, y);
            EXPECT_GE(bottom - top + 1, 7) << count;
        }
    }
    EXPECT_EQ(TrayItem::labelIcon("bubble.left.fill", 120, true).availableSizes().size(), 6);
    // A panel may take the largest size and scale it down to its own: every size of the icon
    // carries the short form, so counts above 9 draw alike and apart from 9 itself.
    for (const int size : {22, 32, 64}) {
        const QImage nine = TrayItem::labelImage("bubble.left.fill", 9, false, size);
        const QImage ten = TrayItem::labelImage("bubble.left.fill", 10, false, size);
        EXPECT_NE(nine, ten) << size;
        for (const int count : {24, 120})
            EXPECT_EQ(TrayItem::labelImage("bubble.left.fill", count, false, size), ten) << size << " " << count;
    }
}

// Six jobs in the store's order: 0 a priority job with a draft, 1 and 3 drafts, 2 asking a
// question, 4 waiting on them with a draft, 5 needing the owner with nothing drafted.
TEST_F(SidebarAndTray, TrayRows)
{
    QList<Loop> loops;
    for (int i = 0; i < 6; ++i)
        loops.append(job(QString::number(i), [i](Loop &l) {
            l.lastInboundAt = kNow.addSecs(-60 * (i + 1));
            l.evaluatedAt = kNow;
        }));
    loops[0].urgency = Urgency::priority;
    loops[2].state = LoopState::needsInput;
    loops[4].state = LoopState::waitingOnThem;
    loops[0].lineId = QStringLiteral("PN1");
    loops[0].line = QStringLiteral("Main");
    store->setLoops(loops);
    QList<Step> steps;
    for (int i : {0, 1, 2, 3, 4})
        steps.append(draft("S" + QString::number(i), QString::number(i)));
    steps[2].kind = StepKind::question;
    steps[0].sender = QStringLiteral("PN1");
    steps[0].to = QStringLiteral("+15550100123");
    store->setSteps(steps);
    TrayModel tray(*openJobs, actions, [] { return kNow; });
    // The priority job's draft is the priority card's, as on Today: three drafts to approve.
    EXPECT_EQ(tray.draftCount(), 3);
    // The draft's line by its name, never its id, and the number as people write it.
    EXPECT_EQ(tray.ready().at(0).toMap().value("from"), "From Main \u2192 (555) 010-0123");
    EXPECT_EQ(tray.priority().value("id"), "0");
    // Each job shows once: the priority job is both the card and a ready row, never a waiting
    // row; the job asking a question has nothing to approve and waits on the owner's answer; a
    // job with a draft is a ready row, and not also a waiting one.
    const auto ids = [](const QVariantList &rows) {
        QStringList found;
        for (const QVariant &row : rows)
            found.append(row.toMap().value("id").toString());
        return found;
    };
    EXPECT_EQ(ids(tray.ready()), QStringList({"0", "1", "3"}));
    EXPECT_EQ(ids(tray.waiting()), QStringList({"2", "5"}));
    EXPECT_EQ(tray.ready().at(0).toMap().value("chip"), "Job");
    // A row not yet fresh asks for a re-evaluation when shown; a fresh one does not.
    tray.rowShown("2");
    EXPECT_TRUE(actions.calls.isEmpty());
    loops[2].evaluatedAt.reset();
    loops[2].conversationIDs = {QStringLiteral("c2")};
    store->setLoops(loops);
    EXPECT_EQ(tray.waiting().at(0).toMap().value("text"), "Checking latest…");
    tray.rowShown("2");
    EXPECT_EQ(actions.calls, QStringList{"reevaluate 2"});

    // A draft booked for a scheduled send is listed under its time only; a draft whose send
    // failed says why.
    HeldSend booked;
    booked.id = QStringLiteral("H3");
    booked.stepID = QStringLiteral("S3");
    booked.storedKind = HeldSend::Kind::scheduled;
    booked.state = HeldSend::State::holding;
    booked.releaseAt = kNow.addSecs(3600);
    store->setHeldSends({booked});
    steps[1].status = QStringLiteral("failed");
    steps[1].error = QStringLiteral("Quo rejected the number.");
    store->setSteps(steps);
    EXPECT_EQ(ids(tray.ready()), QStringList({"0", "1"}));
    EXPECT_EQ(ids(tray.scheduled()), QStringList({"H3"}));
    EXPECT_EQ(tray.ready().at(1).toMap().value("error"), "Quo rejected the number.");
    EXPECT_FALSE(tray.ready().at(0).toMap().contains("error"));
}

TEST_F(SidebarAndTray, AWaitingRowHostsTheQuestionItsJobWaitsOn)
{
    QList<Loop> loops;
    for (int i = 0; i < 2; ++i)
        loops.append(job(QString::number(i), [](Loop &l) {
            l.state = LoopState::needsInput;
            l.evaluatedAt = kNow;
        }));
    store->setLoops(loops);
    Step asked = draft("Q0", "0");
    asked.kind = StepKind::question;
    Step attach = draft("attach:c1", "1");
    attach.kind = StepKind::question;
    store->setSteps({asked, attach});
    TrayModel tray(*openJobs, actions, [] { return kNow; });
    QStringList made;
    QObject *card = nullptr;
    tray.setQuestionCard({QUrl(QStringLiteral("qrc:/card.qml")), [&](const QString &loopID, QObject *parent) {
                              made.append(loopID);
                              return card = new QObject(parent);
                          }});
    EXPECT_EQ(tray.questionCard(), QUrl(QStringLiteral("qrc:/card.qml")));
    ASSERT_EQ(tray.waiting().size(), 2);
    // Only the job with an open question of its own: an attachment question is the job page's.
    EXPECT_EQ(tray.waiting().at(0).toMap().value("question").value<QObject *>(), card);
    EXPECT_FALSE(tray.waiting().at(1).toMap().contains("question"));
    // The card lives while its row shows the question: a refresh keeps it.
    tray.refresh();
    EXPECT_EQ(made, QStringList{"0"});
    EXPECT_EQ(tray.waiting().at(0).toMap().value("question").value<QObject *>(), card);
}

// "Ready for you" lists what the header counts: jobs holding a draft to approve. A question is
// asked under "Waiting on you"; a draft that follows a rejected one can't be approved.
TEST_F(SidebarAndTray, ReadyRowsAreTheJobsWithADraftToApprove)
{
    QList<Loop> loops;
    for (const char *id : {"asks", "follows", "drafted"})
        loops.append(job(QString::fromLatin1(id), [](Loop &l) { l.evaluatedAt = kNow; }));
    loops[0].state = LoopState::needsInput;
    store->setLoops(loops);
    Step asked = draft("Q", "asks");
    asked.kind = StepKind::question;
    Step rejected = draft("R", "follows");
    rejected.status = QStringLiteral("rejected");
    Step next = draft("N", "follows");
    next.dependsOn = {QStringLiteral("R")};
    store->setSteps({asked, rejected, next, draft("D", "drafted")});
    TrayModel tray(*openJobs, actions, [] { return kNow; });
    EXPECT_EQ(tray.draftCount(), 1);
    ASSERT_EQ(tray.ready().size(), 1);
    EXPECT_EQ(tray.ready().at(0).toMap().value("id"), "drafted");
    EXPECT_EQ(tray.ready().at(0).toMap().value("stepID"), "D");
}

TEST_F(SidebarAndTray, TrayListsOnlyActiveScheduledSends)
{
    HeldSend holding;
    holding.stepID = QStringLiteral("S1");
    holding.setKind(HeldSend::Kind::scheduled);
    holding.releaseAt = kNow.addSecs(3600);
    HeldSend failed = holding;
    failed.id = QStringLiteral("failed");
    failed.state = HeldSend::State::failed;
    HeldSend undo = holding;
    undo.id = QStringLiteral("undo");
    undo.setKind(HeldSend::Kind::undoHold);
    HeldSend orphan = holding;
    orphan.id = QStringLiteral("orphan");
    orphan.stepID = QStringLiteral("gone");
    orphan.state = HeldSend::State::needsYou;
    orphan.error = QStringLiteral("Dana replied after you scheduled this");
    store->setHeldSends({holding, failed, undo, orphan});
    TrayModel tray(*openJobs, actions, [] { return kNow; });
    ASSERT_EQ(tray.scheduled().size(), 2);
    const QVariantMap first = tray.scheduled().at(0).toMap();
    EXPECT_TRUE(first.value("line").toString().startsWith("Scheduled for "));
    EXPECT_EQ(first.value("recipient"), "Your text to Ana");
    EXPECT_EQ(first.value("loopID"), "A");
    const QVariantMap second = tray.scheduled().at(1).toMap();
    EXPECT_EQ(second.value("line"), "Dana replied after you scheduled this");
    EXPECT_FALSE(second.contains("loopID"));
}

} // namespace
} // namespace SidebarTrayTestsFile
