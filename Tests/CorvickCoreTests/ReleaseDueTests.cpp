// The release pass: undo holds and scheduled sends go out when due, once, in list order, or come
// back to the owner with the reason; a second pass never runs beside the first.
#include "CorvickCore/Gateway/ReleaseDue.hpp"
#include "CorvickCore/Gateway/ScheduledSends.hpp"
#include "CorvickCore/Gateway/UndoHolds.hpp"
#include "CorvickCore/Routines/RoutineStore.hpp"
#include "CorvickCore/Store/StoreViews.hpp"

#include "HeldSendTestSupport.hpp"

namespace ReleaseDueTestsFile {
namespace {

using namespace Corvick;
using namespace HeldSendTest;

const QString kRoutineOrDraftChanged = QStringLiteral("Routine or draft changed. Review before sending.");
using State = HeldSend::State;

class ReleaseDueTest : public HeldSendFixture
{
public:
    // S1 on r1's 30-second undo hold from at(10): due at at(40).
    void holdS1()
    {
        governByAutoRoutine();
        ASSERT_TRUE(UndoHolds::holdIfAutoSendable(*gateway, s1, clock.now()));
    }
    // S1 approved by the owner and scheduled for `when`.
    void scheduleS1(const QDateTime &when, const QString &id = QStringLiteral("S1"))
    {
        ScheduledSends::scheduleSend(*store, id, StoreViews::approval(step(id)), when, clock.now());
    }
    void release(const QDateTime &now, bool allowScheduled = true)
    {
        CorvickTest::runTask(ReleaseDue::releaseDue(gateway.get(), now, sender, allowScheduled, kNewYork));
    }
    // Runs the pass at `now` with the clock there too, as the engine does.
    void releaseAt(const QDateTime &now, bool allowScheduled = true)
    {
        clock.set(now);
        release(now, allowScheduled);
    }
};

TEST_F(ReleaseDueTest, AnUndoHoldGoesOutOnceAtItsReleaseInstantAndNotBefore)
{
    struct Case
    {
        qint64 now;
        State state;
        qsizetype sends;
    };
    const Case cases[] = {{39, State::holding, 0}, {40, State::sent, 1}, {41, State::sent, 1}, {400, State::sent, 1}};
    for (const Case &c : cases) {
        clock.set(at(10));
        sender = std::make_shared<GatewayTest::RecordingSender>();
        open(QStringLiteral("at-%1").arg(c.now));
        holdS1();
        releaseAt(at(c.now));
        releaseAt(at(c.now)); // a later pass changes nothing
        open(QStringLiteral("at-%1").arg(c.now));
        EXPECT_EQ(held().state, c.state) << c.now;
        EXPECT_EQ(sender->sent.size(), c.sends) << c.now;
        if (c.sends) {
            EXPECT_EQ(held().sentAt, at(c.now));
            EXPECT_EQ(step().status, QStringLiteral("sent"));
            EXPECT_FALSE(store->releasingHeldSends());
        }
    }
}

TEST_F(ReleaseDueTest, UndoEditAndPauseDuringTheHoldStopTheSend)
{
    struct Case
    {
        const char *what;
        std::function<void(ReleaseDueTest &)> during;
        State state;
        std::optional<QString> error;
        QString stepStatus = QStringLiteral("pending");
    };
    const Case cases[] = {
        {"undo", [](ReleaseDueTest &t) { UndoHolds::undoHeldSend(*t.store, t.held().id); }, State::cancelled,
         std::nullopt},
        {"edit",
         [](ReleaseDueTest &t) { ScheduledSends::saveDraftEdit(*t.store, t.s1, QStringLiteral("Five minutes"), kAnn); },
         State::failed, kRoutineOrDraftChanged},
        {"pause", [](ReleaseDueTest &t) { RoutineStore::pauseRoutine(*t.store, QStringLiteral("r1"), true); },
         State::cancelled, std::nullopt},
        // A routine changed without its holds being cancelled still stops them at release.
        {"other version",
         [](ReleaseDueTest &t) {
             t.store->editRoutines([](QList<PolicyKit::Routine> &r) { r.first().version = QStringLiteral("v2"); });
         },
         State::failed, kRoutineOrDraftChanged},
        {"routine removed", [](ReleaseDueTest &t) { t.store->setRoutines({}); }, State::failed, kRoutineOrDraftChanged},
        // Nothing is sent for a job the owner closed or a draft they rejected during the hold.
        {"job done",
         [](ReleaseDueTest &t) { t.store->editAllLoops([](QList<Loop> &l) { l.first().state = LoopState::done; }); },
         State::cancelled, std::nullopt},
        {"rejected", [](ReleaseDueTest &t) { t.editStep([](Step &s) { s.status = QStringLiteral("rejected"); }); },
         State::cancelled, std::nullopt, QStringLiteral("rejected")},
    };
    for (const Case &c : cases) {
        clock.set(at(10));
        sender = std::make_shared<GatewayTest::RecordingSender>();
        open(QString::fromLatin1(c.what));
        holdS1();
        clock.set(at(20));
        c.during(*this);
        releaseAt(at(40));
        EXPECT_TRUE(sender->tokens.isEmpty()) << c.what;
        EXPECT_EQ(held().state, c.state) << c.what;
        EXPECT_EQ(held().error, c.error) << c.what;
        EXPECT_EQ(step().status, c.stepStatus) << c.what;
    }
}

TEST_F(ReleaseDueTest, ASendInFlightCannotBeUndoneAndASecondPassDoesNothing)
{
    holdS1();
    bool checked = false;
    sender->during = [&] {
        EXPECT_EQ(held().state, State::releasing);
        EXPECT_TRUE(store->releasingHeldSends());
        UndoHolds::undoHeldSend(*store, held().id);
        QCoro::Task<void> second = ReleaseDue::releaseDue(gateway.get(), at(40), sender, true, kNewYork);
        EXPECT_TRUE(second.isReady());
        checked = true;
    };
    releaseAt(at(40));
    EXPECT_TRUE(checked);
    EXPECT_EQ(held().state, State::sent);
    EXPECT_EQ(sender->sent.size(), 1);
    EXPECT_FALSE(store->releasingHeldSends());
}

TEST_F(ReleaseDueTest, ScheduledSendsGoOnTimeAndComeBackWhenLateOrAfterAReply)
{
    // Due at at(100): 16:28 in New York.
    struct Case
    {
        const char *what;
        qint64 now;
        std::function<void(ReleaseDueTest &)> meanwhile;
        State state;
        std::optional<QString> error;
    };
    const auto reply = [](ReleaseDueTest &t) {
        t.store->editConversations([](QList<Conversation> &c) { c.first().lastActivityAt = at(60); });
    };
    const auto wroteMyself = [](ReleaseDueTest &t) {
        t.store->editConversations([](QList<Conversation> &c) {
            c.first().lastActivityAt = at(60);
            c.first().lastOutboundAt = at(60);
        });
    };
    const auto nothing = [](ReleaseDueTest &) {};
    const Case cases[] = {
        {"on time", 100, nothing, State::sent, std::nullopt},
        {"900 s late", 1000, nothing, State::sent, std::nullopt},
        {"901 s late", 1001, nothing, State::needsYou, QStringLiteral("Was due 4:28 PM. Send now?")},
        {"a reply", 100, reply, State::needsYou, QStringLiteral("Someone replied after you scheduled this")},
        // The reply's reason wins over an approval that no longer holds and over lateness.
        {"a reply, stale approval and late", 5000,
         [reply](ReleaseDueTest &t) {
             reply(t);
             t.store->editHeldSends([](QList<HeldSend> &h) { h.first().approval->conversationVersion = 9; });
         },
         State::needsYou, QStringLiteral("Someone replied after you scheduled this")},
        {"the owner wrote", 100, wroteMyself, State::needsYou,
         QStringLiteral("The conversation changed after you scheduled this. Review it again.")},
        {"stale approval", 100,
         [](ReleaseDueTest &t) {
             t.store->editHeldSends([](QList<HeldSend> &h) { h.first().approval->conversationVersion = 9; });
         },
         State::needsYou, QStringLiteral("Approval no longer valid. Review this draft again.")},
        {"draft changed", 100,
         [](ReleaseDueTest &t) { t.editStep([](Step &s) { s.body = QStringLiteral("Changed"); }); }, State::needsYou,
         QStringLiteral("This draft changed. Review it again.")},
        {"rejected", 100, [](ReleaseDueTest &t) { t.editStep([](Step &s) { s.status = QStringLiteral("rejected"); }); },
         State::cancelled, std::nullopt},
    };
    for (const Case &c : cases) {
        clock.set(at(10));
        sender = std::make_shared<GatewayTest::RecordingSender>();
        open(QString::fromLatin1(c.what));
        store->editAllLoops([](QList<Loop> &l) { l.first().state = LoopState::working; });
        scheduleS1(at(100));
        c.meanwhile(*this);
        releaseAt(at(c.now));
        open(QString::fromLatin1(c.what));
        EXPECT_EQ(held().state, c.state) << c.what;
        EXPECT_EQ(held().error, c.error) << c.what;
        EXPECT_EQ(sender->sent.size(), c.state == State::sent ? 1 : 0) << c.what;
        const LoopState expectedJob = c.state == State::needsYou ? LoopState::needsYou
                                      : c.state == State::sent   ? LoopState::waitingOnThem
                                                                 : LoopState::working;
        EXPECT_EQ(job().state, expectedJob) << c.what;
        if (c.state == State::cancelled) {
            EXPECT_FALSE(held().approval) << c.what;
        }
    }
}

TEST_F(ReleaseDueTest, ScheduledSendsWaitWhenNotAllowedAndAFailedSendIsRecorded)
{
    scheduleS1(at(100));
    releaseAt(at(100), false);
    EXPECT_EQ(held().state, State::holding);
    EXPECT_TRUE(sender->tokens.isEmpty());

    sender->mode = GatewayTest::RecordingSender::Mode::fail;
    sender->failure = SendOutcome::failed;
    releaseAt(at(100));
    EXPECT_EQ(step().status, QStringLiteral("failed"));
    EXPECT_EQ(held().state, State::failed);
    EXPECT_TRUE(held().error && !held().error->isEmpty());
    EXPECT_EQ(job().state, LoopState::needsYou);
    EXPECT_FALSE(store->releasingHeldSends());
}

TEST_F(ReleaseDueTest, ASendWhoseReleaseCannotBeRecordedNeverLeaves)
{
    struct Case
    {
        const char *what;
        std::function<void(ReleaseDueTest &)> arrange;
        qint64 due;
        State state;
        bool jobAsksTheOwner;
    };
    const Case cases[] = {
        {"undo hold", [](ReleaseDueTest &t) { t.holdS1(); }, 40, State::failed, false},
        {"scheduled send", [](ReleaseDueTest &t) { t.scheduleS1(at(100)); }, 100, State::needsYou, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clock.set(at(10));
        sender = std::make_shared<GatewayTest::RecordingSender>();
        open(QString::fromLatin1(c.what));
        store->editAllLoops([](QList<Loop> &l) { l.first().state = LoopState::working; });
        c.arrange(*this);
        ASSERT_TRUE(store->save());
        const LoopState jobBefore = job().state;
        refuseSaves();
        releaseAt(at(c.due));
        EXPECT_TRUE(sender->tokens.isEmpty());
        EXPECT_EQ(held().state, c.state);
        EXPECT_EQ(held().error, QStringLiteral("Couldn't save send release"));
        EXPECT_EQ(step().status, QStringLiteral("pending"));
        EXPECT_EQ(job().state, c.jobAsksTheOwner ? LoopState::needsYou : jobBefore);
        EXPECT_FALSE(store->releasingHeldSends());
        // Once saves work again a later pass does not pick it up: it is the owner's now.
        allowSaves();
        releaseAt(at(c.due + 1));
        EXPECT_TRUE(sender->tokens.isEmpty());
        EXPECT_EQ(held().state, c.state);
    }
}

TEST_F(ReleaseDueTest, DueSendsGoOneAfterAnotherFromTheListFixedAtTheStart)
{
    plantJob(*store, 2, QStringLiteral("+15550002222"));
    plantJob(*store, 3, QStringLiteral("+15550003333"));
    ASSERT_TRUE(store->save());
    scheduleS1(at(90), QStringLiteral("S1"));
    scheduleS1(at(100), QStringLiteral("S2"));
    scheduleS1(at(100), QStringLiteral("S3"));
    QStringList seen;
    sender->during = [&] {
        seen.append(sender->sent.last().step.id);
        if (seen.size() == 1) {
            // While the first is out: the others still hold, one is cancelled, and a send moved
            // later is still handled in this pass.
            EXPECT_EQ(held(1).state, State::holding);
            ScheduledSends::cancelScheduledSend(*store, held(1).id);
            ScheduledSends::rescheduleSend(*store, held(2).id, at(5000), clock.now());
        }
    };
    releaseAt(at(100));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("S1"), QStringLiteral("S3")}));
    EXPECT_EQ(held(0).state, State::sent);
    EXPECT_EQ(held(1).state, State::cancelled);
    EXPECT_EQ(held(2).state, State::sent);
}

TEST_F(ReleaseDueTest, OnlyTheSavesThatChangeAHeldSendRewriteTheirRecord)
{
    plantJob(*store, 2, QStringLiteral("+15550002222"));
    ASSERT_TRUE(store->save());
    scheduleS1(at(100), QStringLiteral("S1"));
    scheduleS1(at(5000), QStringLiteral("S2"));
    StoreTest::countHeldSendWrites(*store);
    const auto rewrites = [&] { return StoreTest::cell(*store, "SELECT count(*) FROM held_rewrites").intValue(); };
    releaseAt(at(100));
    ASSERT_EQ(sender->sent.size(), 1);
    // "releasing" and "sent", each the due send's row alone: the gateway's own saves in between
    // leave the rows as they are.
    EXPECT_EQ(rewrites(), 2);
    releaseAt(at(200)); // nothing due
    store->editAllLoops([](QList<Loop> &loops) { loops.first().title = QStringLiteral("Renamed"); });
    ASSERT_TRUE(store->save());
    EXPECT_EQ(rewrites(), 2);
    open();
    EXPECT_EQ(held(0).state, State::sent);
    EXPECT_EQ(held(1).state, State::holding);
    EXPECT_EQ(held(1).releaseAt, at(5000));
}

TEST_F(ReleaseDueTest, NothingIsReleasedOnAStoreThatMustNotSend)
{
    holdS1();
    const std::pair<const char *, std::function<void(ReleaseDueTest &)>> cases[] = {
        {"setup not done", [](ReleaseDueTest &t) { t.store->setSetupCompletedAt(std::nullopt); }},
        {"paused", [](ReleaseDueTest &t) { t.store->setPaused(true); }},
        {"pass running", [](ReleaseDueTest &t) { t.store->releasingHeldSends() = true; }},
        {"read-only", [](ReleaseDueTest &t) { t.store->block(QStringLiteral("test")); }},
    };
    for (const auto &[what, arrange] : cases) {
        open();
        arrange(*this);
        releaseAt(at(40));
        EXPECT_EQ(held().state, State::holding) << what;
        EXPECT_TRUE(sender->tokens.isEmpty()) << what;
    }
}

} // namespace
} // namespace ReleaseDueTestsFile
