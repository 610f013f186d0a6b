// Sending later: the preset times and labels in the owner's zone, scheduling, moving and cancelling
// a send, the agent's proposed time, and saving an edited draft.
#include "CorvickCore/Gateway/ScheduledSends.hpp"
#include "CorvickCore/Gateway/SendLaterPresets.hpp"
#include "CorvickCore/Store/StoreViews.hpp"

#include "HeldSendTestSupport.hpp"

namespace ScheduledSendsTestsFile {
namespace {

using namespace Corvick;
using namespace HeldSendTest;

const QString kChooseFutureTime = QStringLiteral("Review this draft and choose a future time.");

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

TEST(SendLaterPresetsTest, PresetsByWeekdayAndAcrossBothDaylightSavingChanges)
{
    using Preset = SendLaterPresets::Preset;
    struct Case
    {
        const char *what;
        const char *now;
        QList<Preset> expected;
    };
    const Case cases[] = {
        // Friday before the spring change: Monday 9 AM is already daylight time.
        {"Friday",
         "2026-03-06T10:00:00-05:00",
         {{QStringLiteral("In 1 hour"), utc("2026-03-06T16:00:00Z")},
          {QStringLiteral("Tomorrow 8 AM"), utc("2026-03-07T13:00:00Z")},
          {QStringLiteral("Monday 9 AM"), utc("2026-03-09T13:00:00Z")}}},
        // Saturday night: tomorrow is the change day, 8 AM there is 08:00 daylight time.
        {"Saturday 23:30",
         "2026-03-07T23:30:00-05:00",
         {{QStringLiteral("In 1 hour"), utc("2026-03-08T05:30:00Z")},
          {QStringLiteral("Tomorrow 8 AM"), utc("2026-03-08T12:00:00Z")},
          {QStringLiteral("Monday 9 AM"), utc("2026-03-09T13:00:00Z")}}},
        // Sunday inside the change: one hour is 3600 s, whatever the wall clock does.
        {"Sunday",
         "2026-03-08T01:30:00-05:00",
         {{QStringLiteral("In 1 hour"), utc("2026-03-08T07:30:00Z")},
          {QStringLiteral("Tomorrow 8 AM"), utc("2026-03-09T12:00:00Z")}}},
        {"Thursday",
         "2026-03-05T18:00:00-05:00",
         {{QStringLiteral("In 1 hour"), utc("2026-03-06T00:00:00Z")},
          {QStringLiteral("Tomorrow 8 AM"), utc("2026-03-06T13:00:00Z")}}},
        // Saturday before the autumn change: both later presets are standard time.
        {"Saturday autumn",
         "2026-10-31T12:00:00-04:00",
         {{QStringLiteral("In 1 hour"), utc("2026-10-31T17:00:00Z")},
          {QStringLiteral("Tomorrow 8 AM"), utc("2026-11-01T13:00:00Z")},
          {QStringLiteral("Monday 9 AM"), utc("2026-11-02T14:00:00Z")}}},
        // Friday night in UTC is still Friday evening in New York.
        {"Friday evening",
         "2026-10-31T01:00:00Z",
         {{QStringLiteral("In 1 hour"), utc("2026-10-31T02:00:00Z")},
          {QStringLiteral("Tomorrow 8 AM"), utc("2026-10-31T12:00:00Z")},
          {QStringLiteral("Monday 9 AM"), utc("2026-11-02T14:00:00Z")}}},
        // Inside the repeated hour of the autumn change.
        {"Sunday repeated hour",
         "2026-11-01T01:30:00-05:00",
         {{QStringLiteral("In 1 hour"), utc("2026-11-01T07:30:00Z")},
          {QStringLiteral("Tomorrow 8 AM"), utc("2026-11-02T13:00:00Z")}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SendLaterPresets::options(utc(c.now), kNewYork), c.expected) << c.what;
}

TEST(SendLaterPresetsTest, LabelsUseTheFixedEnglishPattern)
{
    const std::pair<const char *, const char *> cases[] = {
        {"2026-03-09T13:00:00Z", "Mon 9:00 AM"},  {"2026-03-08T04:05:00Z", "Sat 11:05 PM"},
        {"2026-11-01T05:30:00Z", "Sun 1:30 AM"},  {"2026-11-01T06:30:00Z", "Sun 1:30 AM"},
        {"2026-07-04T16:00:00Z", "Sat 12:00 PM"}, {"2026-07-04T04:00:00Z", "Sat 12:00 AM"},
    };
    for (const auto &[at, label] : cases)
        EXPECT_EQ(SendLaterPresets::label(utc(at), kNewYork), QString::fromLatin1(label)) << at;
}

class ScheduledSendsTest : public HeldSendFixture
{
public:
    Approval approval() const { return StoreViews::approval(step()); }
    void schedule(const QDateTime &when) { ScheduledSends::scheduleSend(*store, s1, approval(), when, clock.now()); }
    QList<HeldSend::State> states() const
    {
        QList<HeldSend::State> states;
        for (const HeldSend &send : store->heldSends())
            states.append(send.state);
        return states;
    }
};

TEST_F(ScheduledSendsTest, SchedulingStoresTheApprovalAndReplacesAnEarlierHoldOrSchedule)
{
    editStep([](Step &s) { s.proposedSendAt = at(500); });
    HeldSend undo; // an undo hold of the same step, still holding
    undo.stepID = s1;
    undo.revision = 1;
    undo.heldSince = at(5);
    undo.releaseAt = at(35);
    store->setHeldSends({undo});

    schedule(at(11));
    schedule(at(3600));
    open(); // all of it is on disk
    ASSERT_EQ(store->heldSends().size(), 3);
    EXPECT_EQ(states(), (QList<HeldSend::State>{HeldSend::State::cancelled, HeldSend::State::cancelled,
                                                HeldSend::State::holding}));
    EXPECT_FALSE(held(1).approval);
    const HeldSend &scheduled = held(2);
    EXPECT_EQ(scheduled.kind(), HeldSend::Kind::scheduled);
    EXPECT_EQ(scheduled.approval, approval());
    EXPECT_EQ(scheduled.payloadHash, *approval().payloadHash);
    EXPECT_EQ(scheduled.heldSince, at(10));
    EXPECT_EQ(scheduled.releaseAt, at(3600));
    EXPECT_FALSE(scheduled.routineID);
    EXPECT_EQ(scheduled.id, scheduled.id.toUpper());
    EXPECT_FALSE(step().proposedSendAt);
    EXPECT_EQ(ScheduledSends::activeSchedule(*store, s1)->id, scheduled.id);
}

TEST_F(ScheduledSendsTest, SchedulingRefusesWhatCannotBeSentLater)
{
    struct Case
    {
        const char *what;
        std::function<void(ScheduledSendsTest &, Approval &, QDateTime &)> arrange;
        QString expected;
    };
    const QString replied = QStringLiteral(" replied since this was drafted");
    const Case cases[] = {
        {"time equal to now", [](auto &, Approval &, QDateTime &when) { when = at(10); }, kChooseFutureTime},
        {"time in the past", [](auto &, Approval &, QDateTime &when) { when = at(9); }, kChooseFutureTime},
        {"setup not done", [](auto &t, Approval &, QDateTime &) { t.store->setSetupCompletedAt(std::nullopt); },
         kChooseFutureTime},
        {"read-only", [](auto &t, Approval &, QDateTime &) { t.store->block(QStringLiteral("test")); },
         kChooseFutureTime},
        {"unknown step",
         [](auto &t, Approval &, QDateTime &) { t.editStep([](Step &s) { s.id = QStringLiteral("S9"); }); },
         kChooseFutureTime},
        {"sent step",
         [](auto &t, Approval &, QDateTime &) { t.editStep([](Step &s) { s.status = QStringLiteral("sent"); }); },
         kChooseFutureTime},
        {"wait step", [](auto &t, Approval &, QDateTime &) { t.editStep([](Step &s) { s.kind = StepKind::wait; }); },
         kChooseFutureTime},
        {"older revision", [](auto &, Approval &a, QDateTime &) { a.revision = 0; }, kChooseFutureTime},
        {"other conversation version", [](auto &, Approval &a, QDateTime &) { a.conversationVersion = 2; },
         kChooseFutureTime},
        {"other payload", [](auto &, Approval &a, QDateTime &) { a.payloadHash = QStringLiteral("sha256:00"); },
         kChooseFutureTime},
        {"no payload", [](auto &, Approval &a, QDateTime &) { a.payloadHash.reset(); }, kChooseFutureTime},
        {"a reply since drafting",
         [](auto &t, Approval &, QDateTime &) {
             t.store->editConversations([](QList<Conversation> &c) { c.first().activityVersion = 4; });
         },
         QStringLiteral("Ann") + replied},
    };
    for (const Case &c : cases) {
        open();
        Approval approval = this->approval();
        QDateTime when = at(3600);
        c.arrange(*this, approval, when);
        const QString got = failure([&] { ScheduledSends::scheduleSend(*store, s1, approval, when, clock.now()); });
        if (c.expected.startsWith(u"Ann"))
            EXPECT_TRUE(got.endsWith(replied)) << c.what << ": " << got.toStdString();
        else
            EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_TRUE(store->heldSends().isEmpty()) << c.what;
    }
}

TEST_F(ScheduledSendsTest, AFailedSaveOfAScheduleRestoresEverything)
{
    editStep([](Step &s) { s.proposedSendAt = at(500); });
    schedule(at(100));
    const QList<HeldSend> before = store->heldSends();
    refuseSaves();
    EXPECT_EQ(failure([&] { schedule(at(200)); }), QStringLiteral("Couldn't save the scheduled send."));
    EXPECT_EQ(store->heldSends().size(), before.size());
    EXPECT_EQ(store->heldSends().first().state, HeldSend::State::holding);
    EXPECT_EQ(store->heldSends().first().approval, before.first().approval);

    EXPECT_EQ(failure([&] { ScheduledSends::rescheduleSend(*store, before.first().id, at(300), clock.now()); }),
              QStringLiteral("Couldn't save the new time."));
    EXPECT_EQ(held().releaseAt, at(100));
    EXPECT_EQ(failure([&] { ScheduledSends::cancelScheduledSend(*store, before.first().id); }),
              QStringLiteral("Couldn't cancel the scheduled send."));
    EXPECT_EQ(held().state, HeldSend::State::holding);
    EXPECT_TRUE(held().approval);
}

TEST_F(ScheduledSendsTest, ReschedulingAndCancellingActOnlyOnActiveSchedules)
{
    schedule(at(100));
    const QString id = held().id;
    EXPECT_EQ(failure([&] { ScheduledSends::rescheduleSend(*store, id, at(10), clock.now()); }), kChooseFutureTime);
    EXPECT_EQ(failure([&] { ScheduledSends::rescheduleSend(*store, QStringLiteral("nope"), at(50), clock.now()); }),
              kChooseFutureTime);
    ScheduledSends::rescheduleSend(*store, id, at(50), clock.now());
    EXPECT_EQ(held().releaseAt, at(50));

    // A schedule handed back to the owner cannot be moved, but can be cancelled.
    store->editHeldSends([](QList<HeldSend> &sends) { sends.first().state = HeldSend::State::needsYou; });
    EXPECT_EQ(failure([&] { ScheduledSends::rescheduleSend(*store, id, at(60), clock.now()); }), kChooseFutureTime);
    ScheduledSends::cancelScheduledSend(*store, QStringLiteral("nope")); // nothing, no failure
    store->block(QStringLiteral("test"));
    ScheduledSends::cancelScheduledSend(*store, id); // read-only: nothing
    EXPECT_EQ(held().state, HeldSend::State::needsYou);
    open();
    ScheduledSends::cancelScheduledSend(*store, id);
    EXPECT_EQ(held().state, HeldSend::State::cancelled);
    EXPECT_FALSE(held().approval);
    EXPECT_FALSE(ScheduledSends::activeSchedule(*store, s1));
}

TEST_F(ScheduledSendsTest, TheProposedTimeIsOfferedOnlyAheadAndOnlyUntilTheStepWasScheduled)
{
    EXPECT_FALSE(ScheduledSends::proposedScheduleTime(*store, step(), clock.now()));
    editStep([](Step &s) { s.proposedSendAt = at(10); });
    EXPECT_FALSE(ScheduledSends::proposedScheduleTime(*store, step(), clock.now())); // not later than now
    editStep([](Step &s) { s.proposedSendAt = at(11); });
    EXPECT_EQ(ScheduledSends::proposedScheduleTime(*store, step(), clock.now()), at(11));

    HeldSend cancelled; // a finished schedule suppresses it too
    cancelled.stepID = s1;
    cancelled.setKind(HeldSend::Kind::scheduled);
    cancelled.state = HeldSend::State::cancelled;
    store->setHeldSends({cancelled});
    EXPECT_FALSE(ScheduledSends::proposedScheduleTime(*store, step(), clock.now()));
}

TEST_F(ScheduledSendsTest, EditingADraftCancelsItsScheduleAndNeedsApprovalAgain)
{
    schedule(at(100));
    ScheduledSends::saveDraftEdit(*store, s1, step().body, step().to); // nothing changed: nothing happens
    EXPECT_EQ(step().revision, 1);
    EXPECT_EQ(held().state, HeldSend::State::holding);

    ScheduledSends::saveDraftEdit(*store, s1, QStringLiteral("On my way, 10 minutes"), kAnn);
    open();
    EXPECT_EQ(step().revision, 2);
    EXPECT_EQ(step().body, QStringLiteral("On my way, 10 minutes"));
    EXPECT_EQ(step().destinations, QStringList{kAnn});
    EXPECT_EQ(step().status, QStringLiteral("pending"));
    EXPECT_EQ(step().error, QStringLiteral("You edited this, so it needs approving again."));
    EXPECT_EQ(held().state, HeldSend::State::cancelled);
    EXPECT_FALSE(held().approval);
}

TEST_F(ScheduledSendsTest, EditsAreRefusedForWhatCannotBeEdited)
{
    const QString reviewAgain = QStringLiteral("Review this draft again.");
    EXPECT_EQ(failure([&] { ScheduledSends::saveDraftEdit(*store, QStringLiteral("S9"), QStringLiteral("x"), kAnn); }),
              reviewAgain);
    editStep([](Step &s) { s.status = QStringLiteral("sent"); });
    EXPECT_EQ(failure([&] { ScheduledSends::saveDraftEdit(*store, s1, QStringLiteral("x"), kAnn); }), reviewAgain);
    editStep([](Step &s) { s.status = QStringLiteral("failed"); });

    // A send of this revision may have left: the draft keeps its revision until it is reconciled.
    SendAttempt unknown = SendAttempt::make(s1, 1, std::nullopt, SendOutcome::unknown);
    store->setSendAttempts({unknown});
    EXPECT_EQ(failure([&] { ScheduledSends::saveDraftEdit(*store, s1, QStringLiteral("x"), kAnn); }),
              QStringLiteral("Check the conversation before editing this draft."));
    EXPECT_EQ(step().revision, 1);
    store->editAllSendAttempts([&](QList<SendAttempt> &attempts) { attempts.first().reconciledAt = at(10); });
    ScheduledSends::saveDraftEdit(*store, s1, QStringLiteral("x"), kAnn);
    EXPECT_EQ(step().revision, 2);

    store->block(QStringLiteral("test"));
    EXPECT_EQ(failure([&] { ScheduledSends::saveDraftEdit(*store, s1, QStringLiteral("y"), kAnn); }), reviewAgain);
}

TEST_F(ScheduledSendsTest, AFailedEditSaveRestoresTheStepButTheScheduleStaysCancelled)
{
    schedule(at(100));
    // The cancellation saves on its own; the edit's save is the one that fails.
    bool refused = false;
    QObject::connect(store.get(), &Store::stepsChanged, store.get(), [&] {
        if (!std::exchange(refused, true))
            refuseSaves();
    });
    EXPECT_EQ(failure([&] { ScheduledSends::saveDraftEdit(*store, s1, QStringLiteral("Late, sorry"), kAnn); }),
              QStringLiteral("Couldn't save this edit."));
    EXPECT_EQ(step().revision, 1);
    EXPECT_EQ(step().body, QStringLiteral("On my way"));
    EXPECT_FALSE(step().error);
    allowSaves();
    open();
    EXPECT_EQ(held().state, HeldSend::State::cancelled);
}

TEST_F(ScheduledSendsTest, NotingAnEditCancelsTheActiveSchedule)
{
    schedule(at(100));
    ScheduledSends::noteDraftEdit(*store, s1, kAnn, step().body); // nothing changed
    EXPECT_EQ(held().state, HeldSend::State::holding);
    ScheduledSends::noteDraftEdit(*store, s1, kAnn, QStringLiteral("Running late"));
    EXPECT_EQ(held().state, HeldSend::State::cancelled);
    EXPECT_EQ(step().revision, 1); // noting does not edit
}

TEST_F(ScheduledSendsTest, ASaveThatChangedNoHeldSendLeavesTheirRecordAlone)
{
    schedule(at(100));
    for (const char *sql :
         {"CREATE TRIGGER keep BEFORE INSERT ON held_sends BEGIN SELECT RAISE(ABORT, 'rewritten'); END",
          "CREATE TRIGGER keep_rows BEFORE UPDATE ON held_sends "
          "BEGIN SELECT RAISE(ABORT, 'rewritten'); END"})
        store->database()->exec(sql);
    store->editAllLoops([](QList<Loop> &loops) { loops.first().title = QStringLiteral("Renamed"); });
    EXPECT_TRUE(store->save()); // the active schedule is checked, found unchanged and not written
    EXPECT_EQ(failure([&] { ScheduledSends::rescheduleSend(*store, held().id, at(200), clock.now()); }),
              QStringLiteral("Couldn't save the new time."));
}

} // namespace
} // namespace ScheduledSendsTestsFile
