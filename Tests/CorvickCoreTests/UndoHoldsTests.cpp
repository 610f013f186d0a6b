// Undo holds: which drafts are held and for how long, undoing one, cancelling a routine's holds,
// and the labels and daily report the screens show for held sends.
#include "CorvickCore/Gateway/HeldSends.hpp"
#include "CorvickCore/Gateway/UndoHolds.hpp"
#include "CorvickCore/Routines/RoutineStore.hpp"
#include "CorvickCore/Store/StoreViews.hpp"

#include "HeldSendTestSupport.hpp"

namespace UndoHoldsTestsFile {
namespace {

using namespace Corvick;
using namespace HeldSendTest;

class UndoHoldsTest : public HeldSendFixture
{
public:
    bool offer() { return UndoHolds::holdIfAutoSendable(*gateway, s1, clock.now()); }
};

TEST_F(UndoHoldsTest, OnlyADraftThePolicyWouldSendOnItsOwnIsHeldForItsUndoWindow)
{
    EXPECT_FALSE(offer()); // a manual draft needs the owner's approval: no hold length
    governByAutoRoutine();
    store->setSetupCompletedAt(std::nullopt);
    EXPECT_FALSE(offer());
    store->setSetupCompletedAt(at(0));
    EXPECT_TRUE(store->heldSends().isEmpty());

    EXPECT_TRUE(offer());
    EXPECT_FALSE(offer()); // held once in its life
    open();
    ASSERT_EQ(store->heldSends().size(), 1);
    const HeldSend hold = held();
    EXPECT_EQ(hold.kind(), HeldSend::Kind::undoHold);
    EXPECT_FALSE(hold.storedKind);
    EXPECT_EQ(hold.heldSince, at(10));
    EXPECT_EQ(hold.releaseAt, at(40));
    EXPECT_EQ(hold.routineID, QStringLiteral("r1"));
    EXPECT_EQ(hold.routineVersion, QStringLiteral("v1"));
    EXPECT_EQ(hold.revision, 1);
    EXPECT_EQ(hold.payloadHash, *StoreViews::approval(step()).payloadHash);
    EXPECT_FALSE(hold.approval);
    EXPECT_EQ(gatewayPolicy(*store, step()).heldSince, at(10));

    // Undone, the step is never held again, even at a new revision.
    UndoHolds::undoHeldSend(*store, hold.id);
    EXPECT_EQ(held().state, HeldSend::State::cancelled);
    EXPECT_FALSE(gatewayPolicy(*store, step()).heldSince);
    editStep([](Step &s) { s.revision = 2; });
    EXPECT_FALSE(offer());
}

TEST_F(UndoHoldsTest, ARefusedDraftIsNotHeldAndAFailedSaveKeepsTheHoldInMemory)
{
    governByAutoRoutine();
    editStep([](Step &s) { s.status = QStringLiteral("sent"); });
    EXPECT_EQ(failure([&] { offer(); }), QStringLiteral("Check the conversation before trying again."));
    EXPECT_TRUE(store->heldSends().isEmpty());
    editStep([](Step &s) { s.status = QStringLiteral("pending"); });

    store->block(QStringLiteral("test"));
    EXPECT_FALSE(offer());
    open();
    refuseSaves();
    EXPECT_EQ(failure([&] { offer(); }), QStringLiteral("Couldn't save undo hold"));
    ASSERT_EQ(store->heldSends().size(), 1);
    EXPECT_EQ(held().state, HeldSend::State::holding);

    EXPECT_EQ(failure([&] { UndoHolds::undoHeldSend(*store, held().id); }), QStringLiteral("Couldn't save undo"));
    EXPECT_EQ(held().state, HeldSend::State::cancelled);
}

// The release timer's offer turns drafts away before the preview; it must hold exactly the drafts
// the single offer holds, judging the routine by the gateway's policy and the ladder as it is now.
TEST_F(UndoHoldsTest, TheTimersOfferHoldsExactlyTheDraftsTheSingleOfferHolds)
{
    using namespace PolicyKit;
    const RecipientClass unknown(QStringLiteral("unknown"));
    const auto promote = [&](const char *routine, const char *version, TrustLevel level) {
        const std::optional<Duration> hold =
            level == TrustLevel::Auto ? std::optional(Duration::seconds(30)) : std::nullopt;
        store->trustLadder().promote(TrustKey(QString::fromLatin1(routine), ActionClass::Send, unknown),
                                     QString::fromLatin1(version), level, hold);
    };
    const struct
    {
        const char *name;
        std::function<void()> arrange;
        bool held;
        // Whether the tick's look-up of the routines that send on their own lets the draft through
        // to the offer: never false for a draft the offer holds.
        bool lookedAt;
    } cases[] = {
        {"manual draft, empty ladder", [] {}, false, false},
        {"r1's draft, r1 sends on its own", [&] { governByAutoRoutine(); }, true, true},
        {"r1 edited since it earned it",
         [&] {
             governByAutoRoutine();
             store->setRoutines({autoRoutine(QStringLiteral("v2"))});
         },
         false, true},
        {"r1 at batch level",
         [&] {
             governByAutoRoutine();
             promote("r1", "v1", TrustLevel::Batch);
         },
         false, false},
        {"another routine sends on its own",
         [&] {
             governByAutoRoutine();
             promote("r1", "v1", TrustLevel::ApproveEach);
             promote("r2", "v1", TrustLevel::Auto);
         },
         false, false},
        {"r1's draft already sent",
         [&] {
             governByAutoRoutine();
             editStep([](Step &s) { s.status = QStringLiteral("sent"); });
         },
         false, true},
        {"r1's draft, the manual routine sends on its own",
         [&] {
             governByAutoRoutine();
             promote("r1", "v1", TrustLevel::ApproveEach);
             promote("manual", "0", TrustLevel::Auto);
         },
         false, true},
    };
    int folder = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto held = [&](const std::function<bool()> &offer) {
            open(QStringLiteral("case%1").arg(++folder));
            c.arrange();
            bool answer = false;
            const QString failed = failure([&] { answer = offer(); });
            EXPECT_EQ(answer, !store->heldSends().isEmpty()) << qPrintable(failed);
            return !store->heldSends().isEmpty();
        };
        EXPECT_EQ(held([&] { return UndoHolds::offer(*gateway, s1, clock.now()); }), c.held);
        EXPECT_EQ(held([&] { return offer(); }), c.held);
        open(QStringLiteral("case%1").arg(++folder));
        c.arrange();
        EXPECT_EQ(UndoHolds::mayHold(step(), UndoHolds::automaticSendRoutines(*store)), c.lookedAt);
    }

    // The ladder is read at every offer: a promotion between two ticks holds the draft at the next.
    open(QStringLiteral("promoted"));
    governByAutoRoutine();
    promote("r1", "v1", TrustLevel::Batch);
    EXPECT_FALSE(UndoHolds::offer(*gateway, s1, clock.now()));
    promote("r1", "v1", TrustLevel::Auto);
    EXPECT_TRUE(UndoHolds::offer(*gateway, s1, clock.now()));
    EXPECT_EQ(held().payloadHash, *StoreViews::approval(step()).payloadHash);
}

TEST_F(UndoHoldsTest, UndoAndRoutineCancellationActOnlyOnHoldingRecords)
{
    const auto hold = [](const char *id, const char *routine, HeldSend::State state) {
        HeldSend send;
        send.id = QString::fromLatin1(id);
        send.stepID = QStringLiteral("S1");
        send.heldSince = at(10);
        send.releaseAt = at(40);
        if (*routine)
            send.routineID = QString::fromLatin1(routine);
        send.state = state;
        return send;
    };
    store->setHeldSends({hold("A", "r1", HeldSend::State::holding), hold("B", "r1", HeldSend::State::releasing),
                         hold("C", "r1", HeldSend::State::sent), hold("D", "r2", HeldSend::State::holding),
                         hold("E", "", HeldSend::State::holding), hold("F", "r1", HeldSend::State::holding)});
    UndoHolds::undoHeldSend(*store, QStringLiteral("B")); // releasing: cannot be undone
    UndoHolds::undoHeldSend(*store, QStringLiteral("nope"));
    RoutineStore::cancelHeld(*store, QStringLiteral("r1"));
    QList<HeldSend::State> states;
    for (const HeldSend &send : store->heldSends())
        states.append(send.state);
    using S = HeldSend::State;
    EXPECT_EQ(states, (QList<S>{S::cancelled, S::releasing, S::sent, S::holding, S::holding, S::cancelled}));

    store->block(QStringLiteral("test")); // undo does nothing read-only; cancelling still changes memory
    UndoHolds::undoHeldSend(*store, QStringLiteral("D"));
    EXPECT_EQ(store->heldSends().at(3).state, S::holding);
    RoutineStore::cancelHeld(*store, QStringLiteral("r2"));
    EXPECT_EQ(store->heldSends().at(3).state, S::cancelled);
}

TEST_F(UndoHoldsTest, LabelsNameTheRoutineOrTheScheduledMessage)
{
    store->editAllLoops([](QList<Loop> &loops) { loops.first().contact = QStringLiteral("Ann Lee"); });
    store->setRoutines({autoRoutine()});
    HeldSend scheduled;
    scheduled.stepID = s1;
    scheduled.setKind(HeldSend::Kind::scheduled);
    scheduled.releaseAt = QDateTime::fromString(QStringLiteral("2026-03-09T13:00:00Z"), Qt::ISODate);
    scheduled.sentAt = at(20); // never shown for a scheduled send with its step and job
    HeldSend undo;
    undo.stepID = s1;
    undo.routineID = QStringLiteral("r1");
    const QString dot = QStringLiteral(" \u00B7 ");

    const auto label = [&](const HeldSend &send) { return HeldSends::autoSendLabel(*store, send, kNewYork); };
    EXPECT_EQ(label(scheduled), QStringLiteral("Your text to Ann") + dot + QStringLiteral("Mon 9:00 AM"));
    editStep([](Step &s) { s.channel = Channel::email; });
    EXPECT_EQ(label(scheduled), QStringLiteral("Your email to Ann") + dot + QStringLiteral("Mon 9:00 AM"));
    editStep([](Step &s) { s.channel = Channel::none; });
    EXPECT_EQ(label(scheduled), QStringLiteral("Your text to Ann") + dot + QStringLiteral("Mon 9:00 AM"));

    EXPECT_EQ(label(undo), QStringLiteral("Running late") + dot + kAnn);
    undo.sentAt = at(100); // 2026-05-28 16:28 in New York
    EXPECT_EQ(label(undo), QStringLiteral("Running late") + dot + kAnn + dot + QStringLiteral("4:28 PM"));
    store->setRoutines({});
    EXPECT_EQ(label(undo), QStringLiteral("r1") + dot + kAnn + dot + QStringLiteral("4:28 PM"));

    store->setSteps({}); // the step is gone
    scheduled.sentAt.reset();
    EXPECT_EQ(label(scheduled), QStringLiteral("Scheduled") + dot + QStringLiteral("Reply"));
}

TEST_F(UndoHoldsTest, TheDailyReportHoldsUndoHoldsSentThatLocalDay)
{
    const auto sent = [](const char *id, const char *when, HeldSend::State state = HeldSend::State::sent,
                         bool scheduled = false) {
        HeldSend send;
        send.id = QString::fromLatin1(id);
        send.state = state;
        send.sentAt = QDateTime::fromString(QString::fromLatin1(when), Qt::ISODate);
        if (scheduled)
            send.setKind(HeldSend::Kind::scheduled);
        return send;
    };
    store->setHeldSends({sent("late", "2026-03-07T04:59:59Z"), // Friday 23:59:59 in New York
                         sent("early", "2026-03-07T05:00:00Z"),
                         sent("failed", "2026-03-06T15:00:00Z", HeldSend::State::failed),
                         sent("scheduled", "2026-03-06T15:00:00Z", HeldSend::State::sent, true),
                         sent("friday", "2026-03-06T15:00:00Z")});
    const auto ids = [&](const char *day) {
        QStringList ids;
        for (const HeldSend &send :
             HeldSends::autoSentReport(*store, QDateTime::fromString(QString::fromLatin1(day), Qt::ISODate), kNewYork))
            ids.append(send.id);
        return ids;
    };
    EXPECT_EQ(ids("2026-03-06T12:00:00-05:00"), (QStringList{QStringLiteral("late"), QStringLiteral("friday")}));
    EXPECT_EQ(ids("2026-03-07T12:00:00-05:00"), QStringList{QStringLiteral("early")});
}

} // namespace
} // namespace UndoHoldsTestsFile
