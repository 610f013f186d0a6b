// The save's re-check of scheduled sends.
#include "StoreTestSupport.hpp"

#include <functional>

namespace ScheduledSendCheckTestsFile {
namespace {

using namespace Corvick;
using namespace StoreTest;

// The fixture adds nothing to TempDirTest. It gives the suite its name, and the tests get their
// store locations through path().
class ScheduledSendCheckTest : public CorvickTest::TempDirTest
{
};

// Builds a send for the given step with its id derived from the step's, so "S1" gives "H-S1". Two
// sends built for one step therefore share an id until the caller changes one. Passing
// std::nullopt as the kind gives a send with no stored kind, which the first test uses for an undo
// hold.
HeldSend scheduled(const QString &stepID, HeldSend::State state,
                   std::optional<HeldSend::Kind> kind = HeldSend::Kind::scheduled)
{
    HeldSend send;
    send.id = QStringLiteral("H-") + stepID;
    send.stepID = stepID;
    send.revision = 1;
    // The conversation times in the tests below are placed around this moment: at(4) and at(5)
    // fall before the hold, while at(20), at(30) and at(50) fall after it.
    send.heldSince = at(10);
    // The first test runs its clock at at(2000), past this release time, and still expects the
    // "still fine" send to be holding after the save. Being due does not by itself change the
    // state there.
    send.releaseAt = at(1000);
    send.state = state;
    send.storedKind = kind;
    // Every send starts out approved, so a missing approval after a save can only mean that the
    // save dropped it.
    send.approval = Approval{QStringLiteral("sha256:x"), stepID, 1, 0};
    return send;
}

// Each case saves one send once and compares what the save left behind. A missing, rejected,
// superseded or sent step, or a finished job, cancels the send and drops its approval. A stale
// step instead hands a holding scheduled send back to the owner with its approval kept, but leaves
// an undo hold or a releasing send alone.
TEST_F(ScheduledSendCheckTest, ScheduledSendsFollowTheirStepAndJob)
{
    struct Case
    {
        const char *name;
        QString stepStatus; // empty: the step is gone
        LoopState jobState;
        HeldSend::State state;
        std::optional<HeldSend::Kind> kind;
        HeldSend::State expected;
        std::optional<QString> error;
        bool approvalKept;
        // Differs from jobState only in the "stale draft" case, where the job moves from working
        // to needsYou along with its send.
        LoopState expectedJob;
    };
    const QString changed = QStringLiteral("This draft changed. Review it again.");
    const Case cases[] = {
        {"step gone", QString(), LoopState::needsYou, HeldSend::State::holding, HeldSend::Kind::scheduled,
         HeldSend::State::cancelled, std::nullopt, false, LoopState::needsYou},
        {"step rejected", QStringLiteral("rejected"), LoopState::working, HeldSend::State::holding,
         HeldSend::Kind::scheduled, HeldSend::State::cancelled, std::nullopt, false, LoopState::working},
        {"step superseded", QStringLiteral("superseded"), LoopState::working, HeldSend::State::holding,
         HeldSend::Kind::scheduled, HeldSend::State::cancelled, std::nullopt, false, LoopState::working},
        {"job done", QStringLiteral("pending"), LoopState::done, HeldSend::State::holding, HeldSend::Kind::scheduled,
         HeldSend::State::cancelled, std::nullopt, false, LoopState::done},
        {"needsYou then sent", QStringLiteral("sent"), LoopState::working, HeldSend::State::needsYou,
         HeldSend::Kind::scheduled, HeldSend::State::cancelled, std::nullopt, false, LoopState::working},
        {"stale draft", QStringLiteral("stale"), LoopState::working, HeldSend::State::holding,
         HeldSend::Kind::scheduled, HeldSend::State::needsYou, changed, true, LoopState::needsYou},
        {"stale under an undo hold", QStringLiteral("stale"), LoopState::working, HeldSend::State::holding,
         std::nullopt, HeldSend::State::holding, std::nullopt, true, LoopState::working},
        {"stale while releasing", QStringLiteral("stale"), LoopState::working, HeldSend::State::releasing,
         HeldSend::Kind::scheduled, HeldSend::State::releasing, std::nullopt, true, LoopState::working},
        {"still fine", QStringLiteral("pending"), LoopState::working, HeldSend::State::holding,
         HeldSend::Kind::scheduled, HeldSend::State::holding, std::nullopt, true, LoopState::working},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock(at(2000));
        // The counter gives each case a path of its own (f0, f1 and so on), so no case opens what
        // an earlier one saved.
        Store store(path(QStringLiteral("f%1").arg(n++)), clock);
        Loop job = loop(QStringLiteral("L1"));
        job.state = c.jobState;
        // State and status are set together so that a done job is not left with an open status.
        job.status = c.jobState == LoopState::done ? Loop::Status::done : Loop::Status::open;
        store.setLoops({job});
        // With an empty status setSteps is not called at all, so the send names a step the store
        // does not hold.
        if (!c.stepStatus.isEmpty())
            store.setSteps({step(QStringLiteral("S1"), QStringLiteral("L1"), c.stepStatus)});
        store.setHeldSends({scheduled(QStringLiteral("S1"), c.state, c.kind)});
        ASSERT_TRUE(store.save());
        const HeldSend &after = store.heldSends().first();
        EXPECT_EQ(after.state, c.expected);
        EXPECT_EQ(after.error, c.error);
        EXPECT_EQ(after.approval.has_value(), c.approvalKept);
        EXPECT_EQ(store.loops().first().state, c.expectedJob);
        // The timestamp is checked only where the save itself moved the job; it must then carry
        // the manual clock's time.
        if (c.expectedJob != c.jobState) {
            EXPECT_EQ(store.loops().first().updatedAt, at(2000));
        }
        // What the save decided is what it wrote.
        const auto stored = StoreJson::decode<QList<HeldSend>>(storedHeldSends(store));
        EXPECT_EQ(stored.first().state, c.expected);
    }
}

// The messages are dated against heldSince, at(10). Activity at 5 and outbound at 4 are older, so
// the send keeps holding. Activity at 20 with outbound still at 4 reads as their reply. Once
// outbound is at 30 the last word is the owner's, and the more general message is expected, even
// with no activity time at all.
TEST_F(ScheduledSendCheckTest, AReplyAfterSchedulingSendsItBackToTheOwner)
{
    struct Case
    {
        const char *name;
        std::optional<qint64> activity;
        std::optional<qint64> outbound;
        std::optional<QString> error;
    };
    const Case cases[] = {
        {"nothing since", 5, 4, std::nullopt},
        {"they replied", 20, 4, QStringLiteral("Someone replied after you scheduled this")},
        {"the owner wrote", 20, 30,
         QStringLiteral("The conversation changed after you scheduled this. Review it again.")},
        {"only the owner wrote", std::nullopt, 30,
         QStringLiteral("The conversation changed after you scheduled this. Review it again.")},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Store store(path(QStringLiteral("r%1").arg(n++)));
        Conversation moved = conversation(QStringLiteral("c1"));
        moved.lastActivityAt = c.activity ? std::optional(at(*c.activity)) : std::nullopt;
        moved.lastOutboundAt = c.outbound ? std::optional(at(*c.outbound)) : std::nullopt;
        store.setConversations({moved});
        // The job is what ties the send to the conversation: the send names S1, S1 belongs to L1,
        // and L1 lists c1.
        Loop job = loop(QStringLiteral("L1"), {QStringLiteral("c1")});
        job.state = LoopState::working;
        store.setLoops({job});
        store.setSteps({step(QStringLiteral("S1"), QStringLiteral("L1"))});
        store.setHeldSends({scheduled(QStringLiteral("S1"), HeldSend::State::holding)});
        ASSERT_TRUE(store.save());
        EXPECT_EQ(store.heldSends().first().error, c.error);
        // An expected error also decides the states: with one, both the send and its job must be
        // at needsYou; without one, both stay as they were.
        EXPECT_EQ(store.heldSends().first().state, c.error ? HeldSend::State::needsYou : HeldSend::State::holding);
        EXPECT_EQ(store.loops().first().state, c.error ? LoopState::needsYou : LoopState::working);
    }
}

// Each save after the first sees what changed since the one before, whichever way it changed.
TEST_F(ScheduledSendCheckTest, ASaveAfterACleanCheckSeesEachLaterChange)
{
    struct Case
    {
        const char *name;
        // Runs between the clean first save and the save under test, and may save in between. It
        // returns void because ASSERT_TRUE needs that; a failed assertion leaves only the lambda,
        // and the case carries on after it.
        std::function<void(Store &)> change;
        // Index into heldSends(): 0 is the send for S1, 1 the one for S2, and 2 a send the change
        // appended.
        qsizetype watched;
        HeldSend::State expected;
    };
    const auto jobDone = [](Loop &job) {
        job.state = LoopState::done;
        job.status = Loop::Status::done;
    };
    const Case cases[] = {
        {"step rejected in place",
         [](Store &store) { store.editStep(0, [](Step &s) { s.status = QStringLiteral("rejected"); }); }, 0,
         HeldSend::State::cancelled},
        {"steps replaced", [](Store &store) { store.setSteps({}); }, 0, HeldSend::State::cancelled},
        {"job done in place", [&](Store &store) { store.editLoop(0, jobDone); }, 0, HeldSend::State::cancelled},
        // More jobs changed than steps hold sends: the sends are looked up from their steps.
        {"job done in place among other jobs' changes",
         [&](Store &store) {
             // Two appended jobs plus the edited one make three changed jobs, against two steps
             // with sends.
             store.appendLoop(loop(QStringLiteral("L2")));
             store.appendLoop(loop(QStringLiteral("L3")));
             store.editLoop(0, jobDone);
         },
         0, HeldSend::State::cancelled},
        {"a reply came",
         [](Store &store) {
             store.editConversations([](QList<Conversation> &list) { list[0].lastActivityAt = at(50); });
         },
         0, HeldSend::State::needsYou},
        {"a schedule for a rejected step appended",
         [](Store &store) {
             // The rejection is saved first, so the appended send is the only change left for the
             // last save to notice.
             store.editStep(1, [](Step &s) { s.status = QStringLiteral("rejected"); });
             ASSERT_TRUE(store.save());
             HeldSend late = scheduled(QStringLiteral("S2"), HeldSend::State::holding);
             // The helper would give H-S2, which the send already in the list has.
             late.id = QStringLiteral("H-late");
             store.appendHeldSend(late);
         },
         2, HeldSend::State::cancelled},
        {"a schedule appended after a check looked sends up by step, then its step rejected",
         [](Store &store) {
             // This edit leaves S1 pending and serves only to make the next save check a changed
             // step before the new send exists. The later rejection of S2 must still find the send
             // appended in between.
             store.editStep(0, [](Step &s) { s.body = QStringLiteral("Edited"); });
             ASSERT_TRUE(store.save());
             HeldSend late = scheduled(QStringLiteral("S2"), HeldSend::State::holding);
             late.id = QStringLiteral("H-late");
             store.appendHeldSend(late);
             ASSERT_TRUE(store.save());
             store.editStep(1, [](Step &s) { s.status = QStringLiteral("rejected"); });
         },
         2, HeldSend::State::cancelled},
        {"a schedule held again in place",
         [](Store &store) {
             store.editStep(1, [](Step &s) { s.status = QStringLiteral("rejected"); });
             ASSERT_TRUE(store.save());
             // S2 is already rejected and saved by now, so only the send's own return to holding
             // can prompt the cancellation.
             store.editHeldSend(1, [](HeldSend &send) { send.state = HeldSend::State::holding; });
         },
         1, HeldSend::State::cancelled},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Store store(path(QStringLiteral("c%1").arg(n++)));
        Conversation quiet = conversation(QStringLiteral("c1"));
        // Earlier than the hold at at(10), so the first save finds no reply.
        quiet.lastActivityAt = at(5);
        store.setConversations({quiet});
        Loop job = loop(QStringLiteral("L1"), {QStringLiteral("c1")});
        job.state = LoopState::working;
        store.setLoops({job});
        store.setSteps(
            {step(QStringLiteral("S1"), QStringLiteral("L1")), step(QStringLiteral("S2"), QStringLiteral("L1"))});
        // The order matters, since the changes and watched address steps and sends by position.
        // The second send starts as releasing so that a case can put it back to holding.
        store.setHeldSends({scheduled(QStringLiteral("S1"), HeldSend::State::holding),
                            scheduled(QStringLiteral("S2"), HeldSend::State::releasing)});
        ASSERT_TRUE(store.save());
        // Confirms the starting point: if the first save had already moved this send, the result
        // after the change would prove nothing.
        ASSERT_EQ(store.heldSends().first().state, HeldSend::State::holding);
        c.change(store);
        ASSERT_TRUE(store.save());
        EXPECT_EQ(store.heldSends().at(c.watched).state, c.expected);
        // The rows hold the whole list, though only the changed sends were written again.
        EXPECT_EQ(storedHeldSends(store), StoreJson::json(store.heldSends()));
    }
}

} // namespace
} // namespace ScheduledSendCheckTestsFile
