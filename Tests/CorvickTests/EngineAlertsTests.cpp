// The release pass and its one-shot timer, the re-evaluation queue, the owner's actions on a job,
// meeting jobs from the calendar, and the notices that bring jobs back.
#include "AlertsTestSupport.hpp"
#include "CorvickCore/Store/StoreViews.hpp"

#include "Corvick/Platform/UrlOpener.hpp"
#include "CorvickCore/Domain/Event.hpp"

#include <QLocale>
#include <QTimeZone>

#include <future>

namespace EngineAlertsTestsFile {
namespace {

using namespace AlertsTest;

class RecordingOpener : public UrlOpener
{
public:
    QList<QUrl> opened;
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
};

// Triage whose single-job answers are real triage results, or a failure.
class ModelTriage : public FakeTriage
{
public:
    std::optional<QString> failure;
    bool timesOut = false; // fails as a tool its time limit stopped
    bool empty = false;
    QStringList evaluated;
    // When set, a run waits for it, so the evaluation is still in flight when the test looks.
    std::shared_future<void> gate;
    TriageResults run(TriageInput request, QList<ThreadCtx> threads) override
    {
        if (gate.valid())
            gate.wait();
        std::lock_guard lock(mutex);
        evaluated.append(request.openLoops.value(0).id);
        if (timesOut)
            throw RunTimedOut(QStringLiteral("claude didn't answer within 180 seconds and was stopped."));
        if (failure)
            fail(*failure);
        TriageResults results;
        if (empty)
            return results;
        Triage::Result result;
        result.title = QStringLiteral("Reply to Ann");
        result.why = QStringLiteral("She asked");
        result.state = LoopState::needsYou;
        result.urgency = QStringLiteral("normal");
        results.insert(threads.value(0).id, {result});
        return results;
    }
};

class AlertsTest : public AlertsFixture
{
public:
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<ModelTriage> model = std::make_shared<ModelTriage>();
    int collections = 0;
    bool collectionFails = false;

    std::unique_ptr<Engine> engineWithParts()
    {
        EngineParts parts = alertParts();
        parts.opener = opener;
        parts.triage = model;
        auto engine = std::make_unique<Engine>(*store, &notices, false, parts);
        engine->parts().messageCollector = [this]() -> QCoro::Task<QList<ThreadCtx>> {
            ++collections;
            if (collectionFails)
                fail(QStringLiteral("unable to open database file"));
            co_return QList<ThreadCtx>{};
        };
        return engine;
    }

    // A scheduled send of step S<n> on job J<n> (a text to "Ann Lee"), due at `due`.
    QString scheduled(int n, const QDateTime &due, Channel channel = Channel::text)
    {
        const QString id = QString::number(n);
        addJob(QStringLiteral("J") + id, false, [](Loop &loop) { loop.contact = QStringLiteral("Ann Lee"); });
        Step step;
        step.id = QStringLiteral("S") + id;
        step.loopID = QStringLiteral("J") + id;
        step.channel = channel;
        step.status = QStringLiteral("scheduled");
        store->editAllSteps([&](QList<Step> &steps) { steps.append(step); });
        HeldSend send;
        send.stepID = step.id;
        send.heldSince = due.addSecs(-3600);
        send.releaseAt = due;
        send.setKind(HeldSend::Kind::scheduled);
        store->editHeldSends([&](QList<HeldSend> &sends) { sends.append(send); });
        return send.id;
    }
    [[nodiscard]] HeldSend held(const QString &id) const
    {
        for (const HeldSend &send : store->heldSends())
            if (send.id == id)
                return send;
        return {};
    }
    QStringList titles() const
    {
        QStringList result;
        for (const Notice &notice : notices.notices)
            result.append(notice.title);
        return result;
    }
};

TEST_F(AlertsTest, AnUncoveredScheduledSendIsHeldUntilACheckCoversIt)
{
    const QString hold = scheduled(1, clock.now().addSecs(-1));
    collectionFails = true;
    auto engine = engineWithParts();
    CorvickTest::runTask(engine->releaseScheduledWork(clock.now()));
    EXPECT_EQ(collections, 1); // one forced cycle, which could not check
    EXPECT_EQ(held(hold).state, HeldSend::State::holding);

    // Within the poll interval no further cycle is forced.
    clock.advanceSeconds(10);
    CorvickTest::runTask(engine->releaseScheduledWork(clock.now()));
    EXPECT_EQ(collections, 1);
    EXPECT_EQ(held(hold).state, HeldSend::State::holding);

    // A poll interval later the check runs again, completes, covers the send and it is released.
    clock.advanceSeconds(120);
    collectionFails = false;
    CorvickTest::runTask(engine->releaseScheduledWork(clock.now()));
    EXPECT_EQ(collections, 2);
    EXPECT_NE(held(hold).state, HeldSend::State::holding);
}

TEST_F(AlertsTest, AScheduledSendMoreThan900SecondsOverdueGoesToTheOwnerOncePerProcess)
{
    const QDateTime due = clock.now().addSecs(-901);
    const QString late = scheduled(1, due);
    const QString onTime = scheduled(2, clock.now().addSecs(-900), Channel::email);
    collectionFails = true;
    auto engine = engineWithParts();
    CorvickTest::runTask(engine->releaseScheduledWork(clock.now()));

    const QString when = QLocale(QLocale::English, QLocale::UnitedStates)
                             .toString(due.toTimeZone(QTimeZone::systemTimeZone()), QStringLiteral("h:mm AP"));
    const QString reason =
        QStringLiteral("Couldn't check for replies. Was due ") + when + QStringLiteral(". Send now?");
    EXPECT_EQ(held(late).state, HeldSend::State::needsYou);
    EXPECT_EQ(held(late).error, reason);
    EXPECT_EQ(loopOf(QStringLiteral("J1")).state, LoopState::needsYou);
    EXPECT_EQ(held(onTime).state, HeldSend::State::holding);
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Scheduled text held: ") + reason});
    EXPECT_EQ(notices.notices[0].identifier, late);
    EXPECT_EQ(notices.notices[0].flagID, QStringLiteral("J1"));
    EXPECT_TRUE(engine->notifiedScheduledHolds().contains(late));

    // A second later the email send turns over too; the text one stays quiet.
    clock.advanceSeconds(1);
    CorvickTest::runTask(engine->releaseScheduledWork(clock.now()));
    ASSERT_EQ(titles().size(), 2);
    EXPECT_TRUE(titles().last().startsWith(QStringLiteral("Scheduled email held: ")));
    clock.advanceSeconds(1);
    CorvickTest::runTask(engine->releaseScheduledWork(clock.now()));
    EXPECT_EQ(titles().size(), 2);

    // A new process announces a held send once more.
    notices.notices.clear();
    auto next = engineWithParts();
    CorvickTest::runTask(next->releaseScheduledWork(clock.now()));
    EXPECT_EQ(titles().size(), 2);
}

TEST_F(AlertsTest, TheReleasePassStillStartsTimedWorkAndRefusesWhileACycleRuns)
{
    auto engine = engineWithParts();
    addJob(QStringLiteral("C1"), true, [&](Loop &loop) {
        loop.origin = LoopOrigin::composer;
        loop.dueAt = clock.now().addSecs(-5);
    });
    CorvickTest::runTask(engine->releaseScheduledWork(clock.now()));
    EXPECT_EQ(collections, 0); // nothing due: no forced cycle
    EXPECT_EQ(loopOf(QStringLiteral("C1")).state, LoopState::needsYou);
    EXPECT_FALSE(loopOf(QStringLiteral("C1")).dueAt);

    store->setPaused(true);
    addJob(QStringLiteral("C2"), true, [&](Loop &loop) {
        loop.origin = LoopOrigin::composer;
        loop.dueAt = clock.now().addSecs(-5);
    });
    CorvickTest::runTask(engine->releaseScheduledWork(clock.now()));
    EXPECT_TRUE(loopOf(QStringLiteral("C2")).dueAt);
}

TEST_F(AlertsTest, TheOneShotTimerAimsAtTheNextTimedDate)
{
    auto engine = engineWithParts();
    addJob(QStringLiteral("J1"), false, [&](Loop &loop) { loop.visibleFrom = clock.now().addSecs(-10); });
    engine->armScheduledRelease();
    EXPECT_FALSE(engine->nextReleaseTimer());

    addJob(QStringLiteral("J2"), false, [&](Loop &loop) { loop.visibleFrom = clock.now().addMSecs(5); });
    engine->armScheduledRelease();
    ASSERT_TRUE(engine->nextReleaseTimer());
    EXPECT_EQ(engine->nextReleaseTimer()->interval(), 10);

    scheduled(3, clock.now().addSecs(90 * 24 * 3600)); // far beyond what a QTimer holds
    store->editAllLoops([](QList<Loop> &loops) {
        for (Loop &loop : loops)
            loop.visibleFrom.reset();
    });
    engine->armScheduledRelease();
    ASSERT_TRUE(engine->nextReleaseTimer());
    EXPECT_EQ(engine->nextReleaseTimer()->interval(), std::numeric_limits<int>::max());
}

TEST_F(AlertsTest, RenotificationFollowsUrgencySnoozesAndMeetings)
{
    auto engine = engineWithParts();
    const QDateTime now = clock.now();
    addJob(QStringLiteral("H"), false, [&](Loop &loop) {
        loop.urgency = Urgency::high;
        loop.lastNotifiedAt = now.addSecs(-29 * 60);
    });
    addJob(QStringLiteral("P"), false, [](Loop &loop) { loop.urgency = Urgency::priority; });
    addJob(QStringLiteral("N"), false);
    addJob(QStringLiteral("D"), false, [](Loop &loop) {
        loop.urgency = Urgency::priority;
        loop.status = Loop::Status::done;
    });
    addJob(QStringLiteral("S"), false, [&](Loop &loop) { loop.snoozedUntil = now.addSecs(60); });
    addJob(QStringLiteral("M"), false, [&](Loop &loop) {
        loop.source = Source::calendar;
        loop.startsAt = now.addSecs(3600);
        loop.visibleFrom = now;
    });
    Config config = store->config();
    auto posted = [&] {
        QStringList ids;
        for (const Loop &loop : notices.jobs)
            ids.append(loop.id);
        notices.jobs.clear();
        return ids;
    };
    engine->renotify(config);
    EXPECT_EQ(posted(), (QStringList{QStringLiteral("P"), QStringLiteral("M")}));
    EXPECT_EQ(loopOf(QStringLiteral("P")).lastNotifiedAt, now);

    clock.advanceSeconds(60); // the high job's 30 minutes; the snooze ends
    engine->renotify(config);
    EXPECT_EQ(posted(), (QStringList{QStringLiteral("H"), QStringLiteral("S")}));
    EXPECT_FALSE(loopOf(QStringLiteral("S")).snoozedUntil);

    clock.advanceSeconds(50 * 60); // 8 minutes before the meeting: its one reminder, and the priority repeat
    engine->renotify(config);
    EXPECT_EQ(posted(), (QStringList{QStringLiteral("H"), QStringLiteral("P"), QStringLiteral("M")}));
    clock.advanceSeconds(60);
    engine->renotify(config);
    EXPECT_EQ(posted(), QStringList());
    clock.advanceSeconds(15 * 60); // started: no more meeting notices
    config.renotifyHighMinutes = 0;
    engine->renotify(config);
    EXPECT_EQ(posted(), QStringList{QStringLiteral("P")});
    engine->renotify(config);
    EXPECT_EQ(posted(), QStringList());

    // Jobs changed between passes: the next pass sees them as they are now.
    store->editAllLoops([&](QList<Loop> &loops) {
        for (Loop &loop : loops) {
            if (loop.id == u"N")
                loop.urgency = Urgency::priority;
            if (loop.id == u"P")
                loop.status = Loop::Status::done;
        }
    });
    clock.advanceSeconds(24 * 3600);
    engine->renotify(config);
    EXPECT_EQ(posted(), QStringList{QStringLiteral("N")});
}

TEST_F(AlertsTest, TheModelUnreachableNoticeComesAtMostOnceAnHour)
{
    auto engine = engineWithParts();
    engine->claudeDown(QString(300, QLatin1Char('e')));
    clock.advanceSeconds(600);
    engine->claudeDown(QStringLiteral("again"));
    ASSERT_EQ(notices.added.size(), 1);
    EXPECT_EQ(notices.added[0].identifier, QStringLiteral("corvick-error"));
    EXPECT_EQ(notices.added[0].title, QStringLiteral("Corvick can't reach Claude"));
    EXPECT_EQ(notices.added[0].body.size(), 200);
    clock.advanceSeconds(3000);
    engine->claudeDown(QStringLiteral("still"));
    EXPECT_EQ(notices.added.size(), 1); // 3600 seconds exactly
    clock.advanceSeconds(1);
    engine->claudeDown(QStringLiteral("still"));
    EXPECT_EQ(notices.added.size(), 2);
}

TEST_F(AlertsTest, TheReevaluationQueueDrainsInOrderWithItsRetries)
{
    for (const char *id : {"J3", "J1", "J2"})
        addJob(QString::fromLatin1(id), true,
               [&](Loop &loop) { loop.conversationIDs = {QStringLiteral("c-") + loop.id}; });
    addJob(QStringLiteral("NoChats"));
    auto engine = engineWithParts();
    store->setPaused(true);
    engine->queueReevaluation(QStringLiteral("J1"), true);
    store->setPaused(false);
    engine->queueReevaluation(QStringLiteral("NoChats"), true);
    engine->queueReevaluation(QStringLiteral("missing"), true);
    EXPECT_TRUE(engine->pendingReevaluations().isEmpty());
    EXPECT_FALSE(engine->reevaluationRunning());

    // Queued in one turn: the drain takes them by identifier. J3's model run is held until the
    // others are queued; a run that finished before the drain awaited it would go on in this turn.
    model->failure = QStringLiteral("claude exited with status 1");
    std::promise<void> release;
    model->gate = release.get_future().share();
    engine->queueReevaluation(QStringLiteral("J3"), true);
    engine->queueReevaluation(QStringLiteral("J2"), true);
    engine->queueReevaluation(QStringLiteral("J1"), true);
    engine->queueReevaluation(QStringLiteral("J2"), false); // never downgrades the forced request
    EXPECT_EQ(engine->pendingReevaluations(),
              (QMap<QString, bool>{{QStringLiteral("J1"), true}, {QStringLiteral("J2"), true}}));
    release.set_value();
    CorvickTest::runTask(engine->outstandingWorkDone());
    EXPECT_FALSE(engine->reevaluationRunning());
    EXPECT_EQ(model->evaluated.mid(1), (QStringList{QStringLiteral("J1"), QStringLiteral("J2")}));
    EXPECT_EQ(model->evaluated.first(), QStringLiteral("J3")); // J3 started the drain at once
    EXPECT_EQ(engine->reevaluationRetryAt().value(QStringLiteral("J1")), clock.now().addSecs(300));
    EXPECT_EQ(store->lastError(), QStringLiteral("Checking latest: claude exited with status 1"));
    EXPECT_EQ(notices.added.size(), 1); // the model failed: one notice for all three

    // 30 seconds later an unforced request is dropped, a forced one evaluated.
    model->evaluated.clear();
    clock.advanceSeconds(30);
    engine->queueReevaluation(QStringLiteral("J1"), false);
    EXPECT_TRUE(engine->pendingReevaluations().isEmpty());
    model->failure.reset();
    model->empty = true; // no result for the thread: not the model's failure
    notices.added.clear();
    clock.advanceSeconds(3600);
    engine->queueReevaluation(QStringLiteral("J1"), true);
    CorvickTest::runTask(engine->outstandingWorkDone());
    EXPECT_EQ(model->evaluated, QStringList{QStringLiteral("J1")});
    EXPECT_EQ(store->lastError(), QStringLiteral("Checking latest: No updated action returned. Try checking again."));
    EXPECT_TRUE(notices.added.isEmpty());

    // A forced request is not downgraded by a later unforced one; a success clears the retry.
    model->empty = false;
    model->evaluated.clear();
    engine->queueReevaluation(QStringLiteral("J2"), true);
    CorvickTest::runTask(engine->outstandingWorkDone());
    EXPECT_EQ(model->evaluated, QStringList{QStringLiteral("J2")});
    EXPECT_FALSE(engine->reevaluationRetryAt().contains(QStringLiteral("J2")));
}

// A model that ran into its time limit is not asked again in the same check: each call would wait
// as long for nothing. The jobs wait for a later check, and the owner reads that it timed out.
TEST_F(AlertsTest, AModelThatTimedOutIsNotCalledAgainInTheSameCheck)
{
    for (const char *id : {"J1", "J2", "J3"})
        addJob(QString::fromLatin1(id), true,
               [&](Loop &loop) { loop.conversationIDs = {QStringLiteral("c-") + loop.id}; });
    auto engine = engineWithParts();
    model->timesOut = true;
    std::promise<void> release;
    model->gate = release.get_future().share();
    for (const char *id : {"J1", "J2", "J3"})
        engine->queueReevaluation(QString::fromLatin1(id), true);
    release.set_value();
    CorvickTest::runTask(engine->outstandingWorkDone());
    EXPECT_EQ(model->evaluated, QStringList{QStringLiteral("J1")});
    for (const char *id : {"J1", "J2", "J3"})
        EXPECT_EQ(engine->reevaluationRetryAt().value(QString::fromLatin1(id)), clock.now().addSecs(300)) << id;
    EXPECT_EQ(store->lastError(),
              QStringLiteral("Checking latest: claude didn't answer within 180 seconds and was stopped."));
}

TEST_F(AlertsTest, TheCycleQueuesTheOpenJobsWhoseConversationsMovedOn)
{
    const QDateTime evaluated = clock.now();
    const auto conversationAt = [](const char *id, const QDateTime &activity) {
        Conversation conversation;
        conversation.id = QString::fromLatin1(id);
        conversation.lastActivityAt = activity;
        return conversation;
    };
    store->setConversations(
        {conversationAt("c-J1", evaluated.addSecs(-3600)), conversationAt("c-Done", evaluated.addSecs(60))});
    addJob(QStringLiteral("J1"), true, [&](Loop &loop) {
        loop.conversationIDs = {QStringLiteral("c-J1")};
        loop.evaluatedAt = evaluated;
    });
    // Closed jobs are never re-evaluated, however far their conversations moved.
    addJob(QStringLiteral("Done"), true, [&](Loop &loop) {
        loop.conversationIDs = {QStringLiteral("c-Done")};
        loop.evaluatedAt = evaluated;
        loop.status = Loop::Status::done;
    });
    auto engine = engineWithParts();

    CorvickTest::runTask(engine->cycle());
    CorvickTest::runTask(engine->outstandingWorkDone());
    EXPECT_TRUE(model->evaluated.isEmpty());

    // Activity the store took in between cycles: the next cycle sees it.
    store->editConversations([&](QList<Conversation> &list) { list[0].lastActivityAt = evaluated.addSecs(120); });
    CorvickTest::runTask(engine->cycle());
    CorvickTest::runTask(engine->outstandingWorkDone());
    EXPECT_EQ(model->evaluated, QStringList{QStringLiteral("J1")});
}

// Between cycles the pass asks again only the jobs whose answer may have changed: an edited job,
// and every job with an active party, whose people's addresses can change without any job or
// conversation changing.
TEST_F(AlertsTest, TheCycleSeesAnEditedJobAndAPartyGainingAnAddress)
{
    const QDateTime evaluated = clock.now();
    const auto conversationAt = [](const char *id, const QDateTime &activity, QStringList participants = {}) {
        Conversation conversation;
        conversation.id = QString::fromLatin1(id);
        conversation.lastActivityAt = activity;
        conversation.participantIDs = std::move(participants);
        return conversation;
    };
    store->setConversations({conversationAt("c-Edited", evaluated.addSecs(-3600)),
                             conversationAt("c-Party", evaluated.addSecs(-3600)),
                             conversationAt("c-Other", evaluated.addSecs(60), {QStringLiteral("phone:5550100123")})});
    store->setEndpoints(
        {Endpoint(QStringLiteral("phone:5550100123"), Endpoint::Kind::phone, QStringLiteral("+1 555 010 0123"))});
    addJob(QStringLiteral("Edited"), true, [&](Loop &loop) {
        loop.conversationIDs = {QStringLiteral("c-Edited")};
        loop.evaluatedAt = evaluated;
    });
    addJob(QStringLiteral("Party"), true, [&](Loop &loop) {
        loop.conversationIDs = {QStringLiteral("c-Party")};
        loop.evaluatedAt = evaluated;
        LoopParty party;
        party.personID = QStringLiteral("p-ann");
        loop.parties = QList<LoopParty>{party};
    });
    auto engine = engineWithParts();
    const auto cycle = [&] {
        model->evaluated.clear();
        CorvickTest::runTask(engine->cycle());
        CorvickTest::runTask(engine->outstandingWorkDone());
        return model->evaluated;
    };
    EXPECT_EQ(cycle(), QStringList());
    EXPECT_EQ(cycle(), QStringList()) << "a cycle with nothing changed";

    store->editAllLoops([&](QList<Loop> &loops) {
        loops[*store->index(QStringLiteral("Edited"))].evaluatedAt = evaluated.addSecs(-7200);
    });
    EXPECT_EQ(cycle(), QStringList{QStringLiteral("Edited")});

    // The newer conversation's address now belongs to the party's person; no job or conversation changed.
    store->editEndpoints([](QList<Endpoint> &endpoints) { endpoints[0].personIDs = {QStringLiteral("p-ann")}; });
    EXPECT_EQ(cycle(), QStringList{QStringLiteral("Party")});
}

TEST_F(AlertsTest, ActionsOnAJob)
{
    auto engine = engineWithParts();
    Conversation a;
    a.id = QStringLiteral("ca");
    a.activityVersion = 3;
    Conversation b = a;
    b.id = QStringLiteral("cb");
    b.activityVersion = 7;
    store->setConversations({a, b});
    addJob(QStringLiteral("J1"), true, [](Loop &loop) {
        loop.conversationIDs = {QStringLiteral("ca"), QStringLiteral("cb")};
        loop.lastSeenActivityVersion = 9;
        loop.openURL = QStringLiteral("imessage:+15550001111");
    });
    engine->handle(QStringLiteral("J1"), QStringLiteral("OPEN"));
    EXPECT_EQ(loopOf(QStringLiteral("J1")).lastSeenActivityVersion, 7);
    EXPECT_EQ(opener->opened, QList<QUrl>{QUrl(QStringLiteral("imessage:+15550001111"))});

    // Only the schemes the program builds are opened; the rest are dropped.
    for (const char *link :
         {"file:///etc/passwd", "app:calendar", "app:mail", "not a url", "javascript:alert(1)", "http://example.com"}) {
        store->editAllLoops([&](QList<Loop> &loops) {
            loops[*store->index(QStringLiteral("J1"))].openURL = QString::fromLatin1(link);
        });
        engine->handle(QStringLiteral("J1"), QStringLiteral("OPEN"));
    }
    EXPECT_EQ(opener->opened.size(), 1);
    store->editAllLoops([&](QList<Loop> &loops) {
        loops[*store->index(QStringLiteral("J1"))].openURL = QStringLiteral("https://meet.example.com/x");
    });
    engine->handle(QStringLiteral("J1"), QStringLiteral("open")); // case-sensitive: only the save
    EXPECT_EQ(opener->opened.size(), 1);

    engine->handle(QStringLiteral("J1"), QStringLiteral("SNOOZE"));
    clock.advanceSeconds(100);
    engine->handle(QStringLiteral("J1"), QStringLiteral("SNOOZE"));
    EXPECT_EQ(loopOf(QStringLiteral("J1")).snoozedUntil, clock.now().addSecs(3600));
    EXPECT_EQ(notices.removed, (QStringList{QStringLiteral("J1"), QStringLiteral("J1")}));

    engine->handle(QStringLiteral("J1"), QStringLiteral("DONE"));
    EXPECT_EQ(loopOf(QStringLiteral("J1")).status, Loop::Status::done);
    EXPECT_EQ(loopOf(QStringLiteral("J1")).resolvedReason, QStringLiteral("Marked done"));
    // Done takes back every notice of the job, the question its agent run asked included.
    EXPECT_EQ(notices.removed.mid(2), (QStringList{QStringLiteral("J1"), QStringLiteral("J1-agent")}));
    engine.reset();
    openStore();
    EXPECT_EQ(loopOf(QStringLiteral("J1")).status, Loop::Status::done); // saved
}

TEST_F(AlertsTest, RejectingAndUnknownOutcomes)
{
    auto engine = engineWithParts();
    addJob(QStringLiteral("J1"), false, [](Loop &loop) { loop.reply = QStringLiteral("Sure"); });
    addJob(QStringLiteral("J2"), false);
    Step mine;
    mine.id = QStringLiteral("S1");
    mine.loopID = QStringLiteral("J1");
    mine.status = QStringLiteral("pending");
    Step other = mine;
    other.id = QStringLiteral("S2");
    other.loopID = QStringLiteral("J2");
    store->setSteps({mine, other});
    engine->reject(QStringLiteral("J1"), QStringLiteral("reply"));
    engine->reject(QStringLiteral("J1"), QStringLiteral("S1"));
    engine->reject(QStringLiteral("J1"), QStringLiteral("S2"));
    EXPECT_EQ(loopOf(QStringLiteral("J1")).reply, QString());
    EXPECT_EQ(store->steps()[0].status, QStringLiteral("rejected"));
    EXPECT_EQ(store->steps()[0].decidedAt, clock.now());
    EXPECT_EQ(store->steps()[1].status, QStringLiteral("pending"));

    SendAttempt reconciled = SendAttempt::make(QStringLiteral("S1"), 0, std::nullopt, SendOutcome::unknown);
    reconciled.reconciledAt = clock.now();
    store->setSendAttempts({reconciled});
    EXPECT_FALSE(engine->hasUnknownOutcome(QStringLiteral("S1")));
    store->setSendAttempts(
        {reconciled, SendAttempt::make(QStringLiteral("S1"), 0, std::nullopt, SendOutcome::unknown)});
    EXPECT_TRUE(engine->hasUnknownOutcome(QStringLiteral("S1")));
}

TEST_F(AlertsTest, ApprovedDraftsMustStillMatchBeforeTheyAreHandedOver)
{
    auto engine = engineWithParts();
    addJob(QStringLiteral("J1"));
    Step slack;
    slack.id = QStringLiteral("S1");
    slack.loopID = QStringLiteral("J1");
    slack.channel = Channel::slack;
    slack.to = QStringLiteral("slack:C1");
    slack.body = QStringLiteral("On it");
    slack.status = QStringLiteral("pending");
    Step email = slack;
    email.id = QStringLiteral("S2");
    email.channel = Channel::email;
    email.to = QStringLiteral("ann@example.com");
    store->setSteps({slack, email});
    const Approval approved = StoreViews::approval(slack);
    auto sentence = [&](QCoro::Task<void> task) {
        try {
            CorvickTest::runTask(std::move(task));
        } catch (const Error &error) {
            return error.message();
        }
        return QString();
    };
    EXPECT_EQ(sentence(engine->copyAndOpen(QStringLiteral("S2"), QStringLiteral("x"), StoreViews::approval(email))),
              QStringLiteral("Review this draft again."));
    EXPECT_EQ(sentence(engine->copyAndOpen(QStringLiteral("gone"), QStringLiteral("x"), approved)),
              QStringLiteral("Review this draft again."));
    store->editAllSteps([](QList<Step> &steps) { steps[0].body = QStringLiteral("On it, edited"); });
    EXPECT_EQ(sentence(engine->copyAndOpen(QStringLiteral("S1"), QStringLiteral("x"), approved)),
              QStringLiteral("This draft changed. Review this again."));

    // The Mail draft takes the owner's approval too: one given before an edit no longer holds.
    const Approval emailApproval = StoreViews::approval(email);
    store->editAllSteps([](QList<Step> &steps) { steps[1].body = QStringLiteral("Changed after approval"); });
    EXPECT_EQ(sentence(engine->openMailDraft(QStringLiteral("S2"), QStringLiteral("x"),
                                             QStringLiteral("ann@example.com"), emailApproval)),
              QStringLiteral("This draft changed. Review this again."));
    EXPECT_EQ(sentence(engine->openMailDraft(QStringLiteral("gone"), QStringLiteral("x"), QString(), emailApproval)),
              QString());
}

TEST_F(AlertsTest, MeetingJobsFollowTheCalendar)
{
    QList<Event> calendar;
    auto event = [&](const QString &id, qint64 startIn, const QString &location, const QString &link) {
        Event e;
        e.id = id;
        e.title = QStringLiteral("Review ") + id;
        e.start = clock.now().addSecs(startIn);
        e.end = e.start.addSecs(1800);
        e.calendar = QStringLiteral("Work");
        e.location = location;
        e.conferenceURL = link;
        e.notes = QStringLiteral("Agenda");
        return e;
    };
    calendar << event(QStringLiteral("cal:1"), 7200, QStringLiteral("Room 4"),
                      QStringLiteral("https://meet.example.com/a"))
             << event(QStringLiteral("cal:2"), 9000, QString(), QString())
             << event(QStringLiteral("cal:3"), 10800, QString(), QString());
    QList<QStringList> asked;
    std::optional<QString> judgeError;
    EngineParts parts = alertParts();
    parts.calendarEvents = [&calendar](double hours) {
        EXPECT_EQ(hours, 36);
        return calendar;
    };
    parts.judgeEvents = [&](Config, QString, QList<Event> events) {
        QStringList ids;
        QMap<QString, Triage::EventResult> results;
        for (const Event &e : events) {
            ids.append(e.id);
            results.insert(e.id, {e.id, e.id != u"cal:3", QStringLiteral("Quarterly review with the bank."),
                                  e.id == u"cal:1" ? QStringLiteral("Bring the figures") : QString()});
        }
        asked.append(ids);
        if (judgeError)
            fail(*judgeError);
        return results;
    };
    Engine engine(*store, &notices, false, parts);
    const Config config = store->config();
    CorvickTest::runTask(engine.checkCalendar(config));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].size(), 3);
    ASSERT_EQ(store->loops().size(), 2);
    const Loop first = store->loops()[0];
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QString times = english.toString(calendar[0].start.toTimeZone(zone), QStringLiteral("h:mm AP")) +
                          QChar(0x2013) + english.toString(calendar[0].end.toTimeZone(zone), QStringLiteral("h:mm AP"));
    EXPECT_EQ(first.why,
              times + QStringLiteral(" \u00b7 Room 4. Quarterly review with the bank. Prep: Bring the figures"));
    EXPECT_EQ(first.openURL, QStringLiteral("https://meet.example.com/a"));
    EXPECT_EQ(first.visibleFrom, calendar[0].start.addSecs(-3600));
    EXPECT_EQ(first.urgency, Urgency::priority);
    EXPECT_TRUE(first.agentTask &&
                first.agentTask->endsWith(QStringLiteral(" ready for this meeting: Bring the figures")));
    const Loop second = store->loops()[1];
    EXPECT_EQ(second.openURL, QStringLiteral("app:calendar"));
    EXPECT_FALSE(second.why.contains(QStringLiteral(" \u00b7 ")));
    EXPECT_FALSE(second.why.contains(QStringLiteral("Prep:")));
    EXPECT_FALSE(second.agentTask);

    // Nothing new: nothing asked. A moved occurrence keeps its job, and its words and the moment it
    // shows move with it: three hours later reads three hours later.
    const auto range = [&](const Event &e) {
        return english.toString(e.start.toTimeZone(zone), QStringLiteral("h:mm AP")) + QChar(0x2013) +
               english.toString(e.end.toTimeZone(zone), QStringLiteral("h:mm AP"));
    };
    const QString oldTimes = range(calendar[1]);
    ASSERT_TRUE(store->loops()[1].why.startsWith(oldTimes));
    calendar[1].start = calendar[1].start.addSecs(3 * 3600);
    calendar[1].end = calendar[1].end.addSecs(3 * 3600);
    CorvickTest::runTask(engine.checkCalendar(config));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(store->loops().size(), 2);
    const Loop moved = store->loops()[1];
    EXPECT_EQ(moved.startsAt, calendar[1].start);
    EXPECT_EQ(moved.why, range(calendar[1]) + QStringLiteral(". Quarterly review with the bank."));
    EXPECT_EQ(moved.transcript, QStringLiteral("Review cal:2\n") + moved.why + QStringLiteral("\nAgenda"));
    EXPECT_EQ(moved.visibleFrom, calendar[1].start.addSecs(-3600));

    // Removed from the calendar: its job closes, its judged entry goes; a failed judgement keeps
    // everything as it was.
    calendar.removeAt(1);
    calendar << event(QStringLiteral("cal:4"), 20000, QString(), QString());
    judgeError = QStringLiteral("claude timed out");
    EXPECT_THROW(CorvickTest::runTask(engine.checkCalendar(config)), Error);
    EXPECT_EQ(store->loops()[1].status, Loop::Status::open);
    judgeError.reset();
    CorvickTest::runTask(engine.checkCalendar(config));
    EXPECT_EQ(store->loops()[1].status, Loop::Status::done);
    EXPECT_EQ(store->loops()[1].resolvedReason, QStringLiteral("Removed from calendar"));
    const QMap<QString, bool> judged = store->state().eventsJudged.value_or(QMap<QString, bool>());
    EXPECT_EQ(judged.keys(), (QStringList{QStringLiteral("cal:1"), QStringLiteral("cal:3"), QStringLiteral("cal:4")}));
    EXPECT_EQ(store->loops().size(), 3);
}

} // namespace
} // namespace EngineAlertsTestsFile
