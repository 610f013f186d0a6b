// The approve button: two presses, the lapse, the keyboard that arms but never confirms, the
// approval bound to what the owner saw, the display states and labels, send later and the outcome
// that stayed unknown. Real store, engine and gateway; a recording sender; hand-fired timers.
#include "Corvick/UI/Job/ApproveButtonController.hpp"
#include "Corvick/UI/Shell/ItemActions.hpp"
#include "CorvickCore/Alerts/ScheduledRelease.hpp"
#include "CorvickCore/Gateway/ScheduledSends.hpp"
#include "CorvickCore/Gateway/SendLaterPresets.hpp"

#include "JobTestSupport.hpp"

#include <QSignalSpy>

namespace ApproveButtonTestsFile {
namespace {

using namespace Corvick;
using namespace JobTest;
using Corvick::Job::ApproveButtonController;
using Display = ApproveButtonController::Display;

// Holds the button under test on top of JobWorld. The clock and the timers move separately:
// advancing the clock alone tells the button nothing until a tick, a refresh or a press, and
// firing the lapse alone ends an arm with the clock unmoved. The tests use that gap to check each
// way an arm can end.
class ApproveButton : public JobWorld
{
protected:
    std::unique_ptr<ApproveButtonController> button;

    void SetUp() override
    {
        JobWorld::SetUp();
        make();
    }
    void TearDown() override
    {
        // Released before JobWorld tears down, the reverse of SetUp().
        button.reset();
        JobWorld::TearDown();
    }
    void make(const QStringList &arguments = {})
    {
        // Replaces any earlier button, so a test can start again with fresh button state over the
        // same store. It becomes the keyboard target because the button ignores posted notices
        // otherwise.
        button = approveButton(arguments);
        button->setKeyboardTarget(true);
    }
    void pressAndFinish()
    {
        // The confirming press starts work that ends later, so settle() waits until working() is
        // false and refresh() then brings in the stored result. A failed ASSERT here leaves only
        // this helper; the calling test goes on.
        button->press();
        ASSERT_TRUE(settle([&] { return !button->working(); }));
        button->refresh();
    }
};

TEST_F(ApproveButton, FirstPressArmsSecondSendsOnce)
{
    EXPECT_EQ(button->display(), Display::Ready);
    EXPECT_EQ(button->mainLabel(), "Approve & send");
    EXPECT_TRUE(button->mainEnabled());
    EXPECT_TRUE(button->showKeyHint());

    button->press();
    EXPECT_TRUE(button->armed());
    EXPECT_EQ(button->mainLabel(), "Click to send · 5");
    EXPECT_FALSE(button->showKeyHint());
    EXPECT_TRUE(timers.ticking());
    // The lapse timer covers the same five seconds that the label starts to count from.
    EXPECT_EQ(timers.lapseInterval(), 5000);
    EXPECT_TRUE(sender->sent.isEmpty());

    pressAndFinish();
    ASSERT_EQ(sender->sent.size(), 1);
    EXPECT_EQ(sender->sent.first().step.body, "On my way");
    EXPECT_EQ(step().status, "sent");
    EXPECT_FALSE(button->armed());
    EXPECT_FALSE(timers.ticking()) << "no redraws while idle";
    EXPECT_EQ(button->display(), Display::Sent);
    EXPECT_EQ(button->error(), "");
}

TEST_F(ApproveButton, ALapsedArmSendsNothing)
{
    button->press();
    // Ends the arm by its timer while the clock stands still, so the one-second guard that follows
    // is measured from this very moment.
    timers.lapse();
    EXPECT_FALSE(button->armed());
    EXPECT_EQ(button->mainLabel(), "Approve & send");
    button->press();
    EXPECT_FALSE(button->armed()) << "a press within a second of the lapse was meant for the armed button";
    // Exactly one second is enough for the guard to end.
    clock.advanceSeconds(1);
    button->press();
    EXPECT_TRUE(button->armed()) << "the press after a lapse arms again";
    EXPECT_TRUE(sender->sent.isEmpty());

    // The wall clock ends the window too: 5 seconds later a press arms instead of sending.
    button->cancelArm();
    // A cancelled arm leaves no guard behind, unlike a lapsed one: this press arms at once.
    button->press();
    // The window excludes its end: at 4999 ms the arm still holds, at 5000 ms it is over.
    clock.advanceSeconds(5);
    timers.tick();
    EXPECT_FALSE(button->armed());
    button->press();
    EXPECT_FALSE(button->armed());
    clock.advanceSeconds(1);
    button->press();
    EXPECT_TRUE(button->armed());
    EXPECT_TRUE(sender->sent.isEmpty());

    // A press just after the window ran out, before any timer noticed: still meant for the arm.
    clock.set(clock.now().addMSecs(5200));
    button->press();
    EXPECT_FALSE(button->armed());
    EXPECT_EQ(button->mainLabel(), "Approve & send");
    // The guard runs from the end of the window, not from the press that discovered it. The arm
    // ended at 5.0 s, the swallowed press came at 5.2 s, and this moves the clock to 6.0 s: one
    // full second after the end, though only 0.8 s after that press.
    clock.set(clock.now().addMSecs(800));
    button->press();
    EXPECT_TRUE(button->armed());
    EXPECT_TRUE(sender->sent.isEmpty());
}

// A chosen time outlives its arm's lapse: the button goes back to scheduling it, never to an
// immediate send, and keeps its room so that it stays under the pointer.
TEST_F(ApproveButton, ALapsedScheduleKeepsTheChosenTime)
{
    const QString later = SendLaterPresets::label(at(10 + 3600), kZone);
    // Two ways to the same time, an hour after at(10): a preset, which arms at once, and the
    // picker, which arms when its time is taken.
    const std::function<void()> choices[] = {
        [&] { button->chooseLater(QStringLiteral("In 1 hour")); },
        [&] {
            button->chooseLater(QStringLiteral("Pick a time…"));
            button->picker()->setValue(at(10 + 3600));
            button->chooseTime();
        },
    };
    int i = 0;
    for (const auto &choose : choices) {
        make();
        // Set back for each round, since the previous one moved the clock by a second and `later`
        // was worked out from at(10).
        clock.set(at(10));
        choose();
        ASSERT_TRUE(button->armed()) << i;
        const QDateTime chosen = clock.now().addSecs(3600);
        timers.lapse();
        EXPECT_FALSE(button->armed()) << i;
        EXPECT_EQ(button->mainLabel(), "Schedule · " + later) << i;
        EXPECT_TRUE(button->armedScheduleRoom()) << i;
        // Swallowed by the guard after a lapse, as with an immediate send. One second later a
        // press arms the schedule again, and the next one stores it.
        button->press();
        EXPECT_FALSE(button->armed()) << i;
        clock.advanceSeconds(1);
        button->press();
        EXPECT_EQ(button->mainLabel(), "Click to schedule · 5") << i;
        button->press();
        EXPECT_TRUE(sender->sent.isEmpty()) << i;
        // Cancelling keeps the held send in the store, so each round adds one more entry.
        ASSERT_EQ(store->heldSends().size(), i + 1) << i;
        // Compared in whole minutes, because a time from the picker may lack the seconds that the
        // preset keeps.
        EXPECT_EQ(store->heldSends().last().releaseAt.toSecsSinceEpoch() / 60, chosen.toSecsSinceEpoch() / 60) << i;
        // Leaves no active schedule behind, so the next round's button starts from the draft
        // again.
        button->cancelSchedule();
        ++i;
    }
    // "Cancel" gives the choice up.
    make();
    button->chooseLater(QStringLiteral("In 1 hour"));
    button->cancelArm();
    EXPECT_EQ(button->mainLabel(), "Approve & send");
}

TEST_F(ApproveButton, SecondsLeftCountDownAndNeverReachZero)
{
    // The time left is rounded up to whole seconds. After 1000 ms, 4000 ms are left and 4 is
    // shown; after 3999 ms, 1001 ms are left and 2 is shown; after 4999 ms, the last millisecond
    // still shows 1. So an armed button never reads 0.
    struct Case
    {
        qint64 elapsedMs;
        int seconds;
    } cases[] = {{0, 5}, {1, 5}, {999, 5}, {1000, 4}, {1001, 4}, {3999, 2}, {4000, 1}, {4001, 1}, {4999, 1}};
    for (const Case &c : cases) {
        clock.set(at(10));
        // Without this the arm of the previous case would still stand, and the press would confirm
        // it and send.
        button->cancelArm();
        button->press();
        clock.set(at(10).addMSecs(c.elapsedMs));
        timers.tick();
        EXPECT_EQ(button->secondsLeft(), c.seconds) << c.elapsedMs;
        EXPECT_EQ(button->mainLabel(), "Click to send · " + QString::number(c.seconds)) << c.elapsedMs;
        // The bar follows the whole seconds shown, not the exact time, so it moves in steps of a
        // fifth: 4 seconds give 0.8.
        EXPECT_DOUBLE_EQ(button->countdownFraction(), c.seconds / 5.0) << c.elapsedMs;
    }
    // Reduce Motion: no bar, the label still counts.
    button->setReduceMotion(true);
    // The clock still stands at the last case, 4999 ms after arming, hence the 1 in the label
    // below.
    timers.tick();
    EXPECT_FALSE(button->countdownBarShown());
    EXPECT_EQ(button->countdownFraction(), 0.0);
    EXPECT_EQ(button->mainLabel(), "Click to send · 1");
}

TEST_F(ApproveButton, TheKeyboardArmsButNeverConfirms)
{
    // Another job's notice arms nothing.
    ItemActions::shared().post(QStringLiteral("L2"), QStringLiteral("approve"));
    EXPECT_FALSE(button->armed());

    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("approve"));
    ASSERT_TRUE(button->armed());
    const QDateTime expiry = *button->arm().expiresAt();
    // Two seconds in, a notice that armed anew would move the expiry from 5 to 7 seconds after the
    // start, which the comparison below would catch. One that confirmed would show up in `sent`.
    clock.advanceSeconds(2);
    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("approve"));
    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("approve"));
    EXPECT_EQ(*button->arm().expiresAt(), expiry) << "a keyboard approve never moves an armed expiry";
    EXPECT_TRUE(sender->sent.isEmpty());

    // Not the keyboard target: the notice is ignored.
    button->cancelArm();
    button->setKeyboardTarget(false);
    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("approve"));
    EXPECT_FALSE(button->armed());

    // Only the pointer press confirms.
    button->setKeyboardTarget(true);
    // An arm set from the keyboard is a full first press: a single pointer press is enough to
    // send.
    ItemActions::shared().post(QStringLiteral("L1"), QStringLiteral("approve"));
    pressAndFinish();
    EXPECT_EQ(sender->sent.size(), 1);
}

TEST_F(ApproveButton, ChangesWhileArmedDisarm)
{
    // The text, the recipient, the keyboard target and the stored revision: an arm must not
    // survive a change to any of them, or the second press would confirm something other than what
    // the first one was given for.
    const std::function<void()> changes[] = {
        [&] { button->setBodyText(QStringLiteral("On my way!")); },
        [&] { button->setRecipient(QStringLiteral("+15550002222")); },
        [&] { button->setKeyboardTarget(false); },
        [&] {
            // This change is made in the store, not on the button, so it takes a refresh() for the
            // button to notice it.
            editStep([](Step &s) { s.revision += 1; });
            button->refresh();
        },
    };
    int i = 0;
    for (const auto &change : changes) {
        // A new button for each round, so that the edited text or the lost keyboard target of one
        // change does not reach the next.
        make();
        button->press();
        ASSERT_TRUE(button->armed()) << i;
        change();
        EXPECT_FALSE(button->armed()) << i;
        ++i;
    }
    EXPECT_TRUE(sender->sent.isEmpty());
}

TEST_F(ApproveButton, UnsavedTextGoesOutByteForByteAtTheNextRevision)
{
    // The non-ASCII characters, the line break and the trailing spaces would show any trimming or
    // re-encoding on the way to the sender.
    const QString typed = QStringLiteral("On my way — 10 min 🚗\n  ");
    button->setBodyText(typed);
    // Read before the approval, because sending unsaved text first stores it as a new revision:
    // the step goes out at this number plus one, and the store then holds the typed text.
    const qint64 revision = step().revision;
    button->press();
    pressAndFinish();
    ASSERT_EQ(sender->sent.size(), 1);
    EXPECT_EQ(sender->sent.first().step.body.toUtf8(), typed.toUtf8());
    EXPECT_EQ(sender->sent.first().step.revision, revision + 1);
    EXPECT_EQ(step().body, typed);
}

TEST_F(ApproveButton, AStoredBodyChangedAfterArmingIsNotSent)
{
    // The arm is bound to the draft as stored now. The edit below is not followed by refresh(), so
    // the button stays armed and it is the confirming press that has to find the difference.
    button->press();
    // The agent re-drafts the step before the page has redrawn.
    editStep([](Step &s) {
        s.body = QStringLiteral("Running late");
        s.revision += 1;
    });
    pressAndFinish();
    EXPECT_TRUE(sender->sent.isEmpty());
    EXPECT_EQ(button->error(), "This draft changed. Review this again.");
    // The refused approval leaves the newer draft in place and does not write the older text back.
    EXPECT_EQ(step().body, "Running late");

    // The same change without a new revision is refused too.
    make();
    button->press();
    // The revision stays the same here, so comparing revisions alone would let the new text out
    // unseen; the body has to be compared as well.
    editStep([](Step &s) { s.body = QStringLiteral("Running very late"); });
    pressAndFinish();
    EXPECT_TRUE(sender->sent.isEmpty());
    EXPECT_EQ(button->error(), "This draft changed. Review this again.");
}

TEST_F(ApproveButton, UnsavedEditsRefuseScheduling)
{
    // With a proposed time the plain first press means scheduling, and the proposal leads the
    // menu. Two of the entries below depend on that.
    editStep([&](Step &s) { s.proposedSendAt = at(7200); });
    const std::function<void()> entries[] = {
        [&] { button->chooseLater(QStringLiteral("In 1 hour")); },
        [&] { button->chooseLater(button->laterOptions().first().toMap().value("label").toString()); },
        [&] { button->press(); }, // the proposed time's first press
        [&] {
            button->chooseLater(QStringLiteral("Pick a time…"));
            button->chooseTime();
        },
    };
    int i = 0;
    for (const auto &entry : entries) {
        make();
        // Differs from the stored body, so it counts as unsaved. An immediate send would store and
        // send such text, but a schedule is refused until it is saved.
        button->setBodyText(QStringLiteral("Something else"));
        entry();
        EXPECT_FALSE(button->armed()) << i;
        EXPECT_EQ(button->error(), "Finish editing before scheduling.") << i;
        // The refusal must not leave the picker open either.
        EXPECT_FALSE(button->pickingTime()) << i;
        ++i;
    }
    EXPECT_TRUE(store->heldSends().isEmpty());
}

TEST_F(ApproveButton, SendLaterArmsThenStoresTheSchedule)
{
    // Worked out with the same clock and zone as the button's, so the test checks that the presets
    // reach the menu in order, not what their labels say.
    const QList<SendLaterPresets::Preset> presets = SendLaterPresets::options(clock.now(), kZone);
    QStringList labels;
    for (const auto &preset : presets)
        labels.append(preset.label);
    EXPECT_EQ(button->presetLabels(), labels);
    QStringList menu;
    for (const QVariant &item : button->laterOptions())
        menu.append(item.toMap().value("label").toString());
    // No "Proposed" entry leads the list, since this step has no proposed time.
    EXPECT_EQ(menu, labels + QStringList{"Pick a time…"});

    button->chooseLater(QStringLiteral("In 1 hour"));
    EXPECT_TRUE(button->armed());
    EXPECT_EQ(button->mainLabel(), "Click to schedule · 5");
    EXPECT_EQ(button->armedScheduleLine(), "Scheduled for " + SendLaterPresets::label(at(10 + 3600), kZone));
    // Each stored time re-arms the engine's release for it: a schedule nobody armed never goes out.
    const auto releaseArmedFor = [&](const QDateTime &when) {
        // The clock stands still in this test, so the interval can be compared exactly. A timer
        // left at an earlier release time fails the check just as a missing or stopped one does.
        const QTimer *timer = engine->nextReleaseTimer();
        return timer && timer->isActive() && timer->interval() == ScheduledRelease::timerInterval(clock.now(), when);
    };
    // Storing a schedule is finished when press() returns, so the store is read at once, without
    // settle().
    button->press();
    ASSERT_EQ(store->heldSends().size(), 1);
    EXPECT_EQ(store->heldSends().first().releaseAt, at(10 + 3600));
    EXPECT_TRUE(releaseArmedFor(at(10 + 3600)));
    EXPECT_EQ(button->display(), Display::Scheduled);
    EXPECT_EQ(button->scheduleLine(), "Scheduled for " + SendLaterPresets::label(at(10 + 3600), kZone));
    EXPECT_TRUE(button->canChangeTime());
    EXPECT_TRUE(sender->sent.isEmpty());

    // A new time is taken at once; "Pick a time…" starts at the held send's time.
    button->changeTime(labels.at(1));
    EXPECT_EQ(store->heldSends().first().releaseAt, presets.at(1).at);
    EXPECT_TRUE(releaseArmedFor(presets.at(1).at));
    button->changeTime(QStringLiteral("Pick a time…"));
    EXPECT_TRUE(button->pickingTime());
    EXPECT_EQ(button->picker()->value(), presets.at(1).at);
    button->picker()->setHour(button->picker()->hour() + 1);
    button->chooseTime();
    EXPECT_FALSE(button->pickingTime());
    EXPECT_EQ(store->heldSends().first().releaseAt, presets.at(1).at.addSecs(3600));
    EXPECT_TRUE(releaseArmedFor(presets.at(1).at.addSecs(3600)));

    button->cancelSchedule();
    // Cancelling marks the held send instead of removing it, and the button goes back to offering
    // the draft.
    EXPECT_EQ(store->heldSends().first().state, HeldSend::State::cancelled);
    EXPECT_EQ(button->display(), Display::Ready);
}

// Ann wrote in on the job's own conversation and the draft goes to her: the owner's approval, sent
// now or scheduled, is his word on her, and the job's port confirms her as its party, saved.
TEST_F(ApproveButton, AnApprovalConfirmsTheRecipientWhoWroteIn)
{
    // Saves the party before the button is built, so the file on disk starts with Ann as the test
    // planted her and only an approval can change that.
    const auto plantParty = [&] {
        LoopParty ann;
        ann.endpointID = store->endpoints().first().id;
        ann.name = QStringLiteral("Ann");
        store->editLoop(*store->index(QStringLiteral("L1")), [&](Loop &loop) { loop.parties = QList<LoopParty>{ann}; });
        ASSERT_TRUE(store->save());
        make();
    };
    // Drops the engine, actions, button and store and opens everything again, so the answer comes
    // from what was saved and not from memory. make() leaves a working button for the steps that
    // follow.
    const auto confirmedOnDisk = [&] {
        engine.reset();
        actions.reset();
        button.reset();
        store.reset();
        open();
        make();
        return store->loops().first().allParties().value(0).confirmed;
    };

    plantParty();
    button->chooseLater(QStringLiteral("In 1 hour"));
    button->press();
    ASSERT_EQ(store->heldSends().size(), 1);
    EXPECT_TRUE(confirmedOnDisk()) << "scheduled";

    // Replaces the party that the schedule confirmed with a new one, so the second half cannot
    // pass on the strength of the first approval.
    plantParty();
    // While a schedule is active the button shows that schedule; only after cancelling does a
    // press arm an immediate send.
    button->cancelSchedule();
    button->press();
    pressAndFinish();
    ASSERT_EQ(sender->sent.size(), 1);
    EXPECT_TRUE(confirmedOnDisk()) << "sent now";
}

TEST_F(ApproveButton, APassedPickedTimeIsRefusedAtConfirmation)
{
    // The picker starts an hour after the button was built, to the minute.
    EXPECT_EQ(button->picker()->value(),
              QDateTime::fromSecsSinceEpoch(at(10 + 3600).toSecsSinceEpoch() / 60 * 60, Qt::UTC));
    // The next whole minute after at(100), since the picker works to the minute. If at(100) were
    // second 160, the result would be (160 / 60 + 1) * 60 = 180.
    const QDateTime minute = QDateTime::fromSecsSinceEpoch((at(100).toSecsSinceEpoch() / 60 + 1) * 60, Qt::UTC);
    clock.set(minute.addSecs(-2));
    make();
    button->chooseLater(QStringLiteral("Pick a time…"));
    EXPECT_TRUE(button->pickingTime());
    button->picker()->setValue(minute);
    ASSERT_EQ(button->picker()->value(), minute);
    button->chooseTime();
    ASSERT_TRUE(button->armed());
    // From two seconds before the chosen minute to one second after it, three seconds have passed.
    // The arm's five-second window is still open, so the refusal comes from the passed time and
    // not from a lapse.
    clock.set(minute.addSecs(1));
    button->press();
    EXPECT_EQ(button->error(), "Review this draft and choose a future time.");
    EXPECT_FALSE(button->armed());
    EXPECT_TRUE(store->heldSends().isEmpty());
}

TEST_F(ApproveButton, TheProposedTimeLeadsUntilTheStepWasEverScheduled)
{
    // About two hours ahead, as the test's clock starts at at(10).
    editStep([&](Step &s) { s.proposedSendAt = at(7200); });
    button->refresh();
    const QString label = SendLaterPresets::label(at(7200), kZone);
    EXPECT_EQ(button->mainLabel(), "Schedule · " + label);
    EXPECT_EQ(button->laterOptions().first().toMap().value("label").toString(), "Proposed: " + label);
    // The proposal takes the same two presses as a time the owner picks: the first arms, the
    // second stores it.
    button->press();
    EXPECT_EQ(button->mainLabel(), "Click to schedule · 5");
    button->press();
    ASSERT_EQ(store->heldSends().size(), 1);
    button->cancelSchedule();
    EXPECT_EQ(button->mainLabel(), "Approve & send") << "a cancelled schedule still counts";
    // The menu drops the proposal as well, not only the main label.
    EXPECT_NE(button->laterOptions().first().toMap().value("kind").toString(), "proposed");
}

TEST_F(ApproveButton, DemoDataSendsAndOpensNothing)
{
    // The old button is dropped before open(true) changes the world to demo data.
    button.reset();
    open(true);
    make({QStringLiteral("scheduled")});
    // Arming works as usual with demo data; it is the confirming press that is refused, and the
    // refusal also ends the arm.
    button->press();
    button->press();
    EXPECT_EQ(button->error(), "Demo data: sending is off");
    EXPECT_FALSE(button->armed());
    EXPECT_TRUE(sender->sent.isEmpty());
    // Arming clears the line again.
    button->press();
    EXPECT_EQ(button->error(), "");

    // A Slack step goes out by copying and opening instead of sending, which is refused with its
    // own message and before any work starts.
    editStep([](Step &s) { s.channel = Channel::slack; });
    button->refresh();
    button->copyAndOpen();
    EXPECT_EQ(button->error(), "Demo data: opening is off");
    EXPECT_FALSE(button->working());
    EXPECT_TRUE(sender->sent.isEmpty());
}

TEST_F(ApproveButton, DisplayStates)
{
    // For text steps, "failed" may be approved again, while "opened" and "unknown" keep the Ready
    // look with the main button off. The Slack and Basecamp steps show CopyOpen whatever their
    // status here, even when sent.
    struct Case
    {
        const char *channel;
        const char *status;
        Display display;
        bool mainEnabled;
        const char *copyLabel;
    } cases[] = {
        {"text", "pending", Display::Ready, true, ""},
        {"text", "failed", Display::Ready, true, ""},
        {"text", "opened", Display::Ready, false, ""},
        {"text", "unknown", Display::Ready, false, ""},
        {"text", "sent", Display::Sent, false, ""},
        {"text", "sending", Display::Sending, false, ""},
        {"slack", "pending", Display::CopyOpen, false, "Copy and open in Slack"},
        {"basecamp", "pending", Display::CopyOpen, false, "Copy and open in Basecamp"},
        {"slack", "opened", Display::CopyOpen, false, "Copied and opened"},
        {"slack", "sent", Display::CopyOpen, false, "Copied and opened"},
    };
    for (const Case &c : cases) {
        editStep([&](Step &s) {
            s.channel = *channelFromWord(QString::fromUtf8(c.channel));
            s.status = QString::fromUtf8(c.status);
        });
        // editStep() changes only the store, so the button has to be refreshed before its display
        // is checked.
        button->refresh();
        EXPECT_EQ(button->display(), c.display) << c.channel << " " << c.status;
        if (c.display == Display::Ready) {
            EXPECT_EQ(button->mainEnabled(), c.mainEnabled) << c.status;
            EXPECT_EQ(button->mainLabel(), "Approve & send") << c.status;
        }
        if (c.display == Display::CopyOpen && QByteArray(c.status) != "sent") {
            EXPECT_EQ(button->copyLabel(), QString::fromUtf8(c.copyLabel)) << c.channel << " " << c.status;
        }
    }
    // A blank body or an invalid recipient cannot be armed.
    editStep([](Step &s) {
        // The last case left a sent Slack step. Back at a pending text step, the button would be
        // enabled, so the checks below fail it for the body or the recipient alone.
        s.channel = Channel::text;
        s.status = QStringLiteral("pending");
    });
    button->refresh();
    button->setBodyText(QStringLiteral(" \n\t "));
    EXPECT_FALSE(button->mainEnabled());
    button->press();
    EXPECT_FALSE(button->armed());
    // Valid text again, which leaves the recipient as the only reason to refuse.
    button->setBodyText(QStringLiteral("Hi"));
    button->setRecipient(QStringLiteral("ann"));
    EXPECT_FALSE(button->mainEnabled());
    button->press();
    EXPECT_FALSE(button->armed());
    // Under dictation every press is refused.
    button->setRecipient(kAnn);
    // Body and recipient are both valid by now, so this switch alone blocks the press.
    button->setEnabled(false);
    button->press();
    EXPECT_FALSE(button->armed());
}

TEST_F(ApproveButton, ANeedsYouScheduleOffersNoNewTime)
{
    button->chooseLater(QStringLiteral("In 1 hour"));
    button->press();
    // Puts the held send into the state directly in the store, without playing through a reply
    // from Ann. Its error text then takes the place of the "Scheduled for" line.
    store->editHeldSends([](QList<HeldSend> &held) {
        held.first().state = HeldSend::State::needsYou;
        held.first().error = QStringLiteral("Ann replied after you scheduled this");
    });
    button->refresh();
    EXPECT_EQ(button->display(), Display::Scheduled);
    EXPECT_EQ(button->scheduleLine(), "Ann replied after you scheduled this");
    EXPECT_FALSE(button->canChangeTime());
    EXPECT_TRUE(button->showEditGuide());
    button->changeTime(QStringLiteral("In 1 hour"));
    EXPECT_EQ(store->heldSends().first().releaseAt, at(10 + 3600));

    // "Send now" arms, then confirms with a pointer press.
    button->sendNow();
    EXPECT_EQ(button->sendNowLabel(), "Click to send now");
    EXPECT_TRUE(sender->sent.isEmpty());
    button->sendNow();
    ASSERT_TRUE(settle([&] { return !button->working(); }));
    EXPECT_EQ(sender->sent.size(), 1);
}

TEST_F(ApproveButton, AnUnknownOutcomeIsNeverSentAgainByItself)
{
    // The sender records the step and then reports that it cannot tell whether it went out, so
    // `sent` grows by one although the attempt failed.
    sender->mode = GatewayTest::RecordingSender::Mode::fail;
    sender->failure = SendAttempt::Outcome::unknown;
    button->press();
    pressAndFinish();
    ASSERT_EQ(sender->sent.size(), 1);
    // The send may have left: the step shows as failed, and only reconciling settles it.
    EXPECT_EQ(step().status, "failed");
    EXPECT_TRUE(engine->hasUnknownOutcome(QStringLiteral("S1")));
    EXPECT_EQ(button->error(), "The line did not answer.");

    // Redraws, timers, a lapse and a rebuilt button send nothing by themselves.
    sender->mode = GatewayTest::RecordingSender::Mode::accept;
    // The sender accepts again from here on, so a stray attempt would succeed and raise the count
    // above 1.
    timers.tick();
    timers.lapse();
    // The new button learns of the open outcome from outside itself, so rebuilding it does not
    // make the draft sendable again.
    make();
    // Lets queued work run first, so that a send started by the steps above would be counted.
    drain();
    EXPECT_EQ(sender->sent.size(), 1);

    // Until the outcome is settled the button is not offered: a press arms nothing (the gateway
    // would refuse the confirm), and nothing goes.
    EXPECT_FALSE(button->mainEnabled());
    button->press();
    EXPECT_FALSE(button->armed());
    pressAndFinish();
    EXPECT_EQ(sender->sent.size(), 1);

    // "It didn't go out": the refusal goes with the unknown outcome and the draft can go again.
    engine->gateway().markReconciled(QStringLiteral("S1"), false, std::nullopt);
    drain();
    EXPECT_EQ(button->error(), "");
    button->press();
    pressAndFinish();
    EXPECT_EQ(button->error(), "");
    EXPECT_EQ(sender->sent.size(), 2);
}

} // namespace
} // namespace ApproveButtonTestsFile
