// The guide popover: the Apply guard (Return obeys it too), what each kind records and queues,
// the nudge date, party corrections at once, dictation's last words, the keyboard notice for this
// job only and the demo opening.
#include "JobControllerFixture.hpp"

#include "Corvick/UI/Job/GuideController.hpp"
#include "Corvick/UI/Shell/ItemActions.hpp"

namespace GuideControllerTestsFile {
namespace {

using namespace JobTest;
using Corvick::Job::GuideController;

// Each test starts from two jobs, J1 and J2, and one pending draft, d1, on J1. A test builds a
// controller, drives its setters as the popover would, then reads the outcome back from the store
// rather than trusting the controller alone. Whether an action queued work for the engine is asked
// through reevaluated(), so tests that expect none depend on nothing having been queued before.
class GuideTest : public JobControllerFixture
{
protected:
    void SetUp() override
    {
        JobControllerFixture::SetUp();
        // The re-evaluations these actions queue resolve a frame naming nobody, so no party is
        // linked back while a test looks at the parties.
        frames->frame = ContextFrame{};
        // Party "pa" has a role and is confirmed, while "pb" has neither, so the party rows can be
        // checked in both states. Tests find them by position, pa at 0 and pb at 1, so their order
        // here matters.
        addJob(QStringLiteral("J1"), true, [](Loop &l) {
            l.conversationIDs = {"c1"};
            LoopParty ann;
            ann.id = "pa";
            ann.name = "Ann";
            ann.role = Relationship::Role::tenant;
            ann.confirmed = true;
            LoopParty bo;
            bo.id = "pb";
            bo.name = "Bo";
            l.parties = QList<LoopParty>{ann, bo};
        });
        addJob(QStringLiteral("J2"), true, [](Loop &l) { l.conversationIDs = {"c2"}; });
        addSteps({step("d1", "J1")});
    }
    // An empty stepID gives a popover for the job as a whole: its field ID then ends in "loop"
    // instead of a step ID, and the guidance it records carries no step.
    std::unique_ptr<GuideController> guide(const QString &stepID = QStringLiteral("d1"))
    {
        auto controller = make<GuideController>("J1");
        controller->setStepID(stepID);
        controller->setShowing(true);
        return controller;
    }
    [[nodiscard]] Loop job() const { return loopOf("J1"); }
    // Looks the draft up again on each call, so it sees what apply() has just written. d1 must
    // exist, because the index is dereferenced unchecked.
    [[nodiscard]] QString draftStatus() const { return store->steps().at(*store->approvalIndex("d1")).status; }
};

// Calls apply() directly, as Return does, so a disabled button cannot be what stops it: apply()
// itself has to refuse blank text.
TEST_F(GuideTest, ReturnInABlankFreeTextFieldDoesNothing)
{
    auto controller = guide();
    EXPECT_EQ(controller->kind(), "freeText");
    EXPECT_FALSE(controller->applyEnabled());
    EXPECT_EQ(controller->placeholder(), "Your instructions");
    EXPECT_EQ(controller->fieldID(), "guide-J1-d1");

    // Whitespace counts as blank, not just the empty string. After a refusal the popover stays
    // open and the draft keeps its status.
    for (const QString &blank : {QString(), QStringLiteral(" \n\t")}) {
        controller->setText(blank);
        controller->apply(); // Return in the field
        EXPECT_EQ(draftStatus(), "pending");
        EXPECT_FALSE(job().guidance.has_value());
        EXPECT_TRUE(controller->showing());
        EXPECT_FALSE(reevaluated());
    }
}

TEST_F(GuideTest, WhatEachKindRecordsAndQueues)
{
    // The rows with empty text show which kinds need no words. Both "wrongPerson" and "wait"
    // retire the draft without queuing a re-evaluation, and only "alreadyDone" ends it as
    // "doneByYou" rather than "stale".
    const struct
    {
        const char *kind;
        const char *text;
        bool reevaluates;
        const char *draftAfter;
    } cases[] = {
        {"freeText", "Offer Thursday instead", true, "stale"},
        {"alreadyDone", "", true, "doneByYou"},
        {"different", "Ask the owner", true, "stale"},
        {"wrongPerson", "", false, "stale"},
        {"wait", "", false, "stale"},
    };
    int n = 0;
    for (const auto &c : cases) {
        // A job and a draft of its own for each kind, and an idle engine.
        CorvickTest::runTask(engine->outstandingWorkDone());
        // A fresh engine keeps one row's queued work from counting for the next: "wrongPerson"
        // expects none straight after "different" has queued some.
        engine = makeAlertsEngine(true);
        const QString id = QStringLiteral("K%1").arg(++n);
        addJob(id, true, [](Loop &l) { l.conversationIDs = {"c"}; });
        addSteps({step("d" + id, id)});
        auto controller = make<GuideController>(id);
        controller->setStepID("d" + id);
        controller->setShowing(true);
        controller->setKind(c.kind);
        controller->setText(c.text);
        ASSERT_TRUE(controller->applyEnabled()) << c.kind;
        controller->apply();
        const Loop loop = loopOf(id);
        ASSERT_TRUE(loop.guidance.has_value()) << c.kind;
        EXPECT_EQ(toWord(loop.guidance->last().kind), c.kind);
        EXPECT_EQ(loop.guidance->last().text, c.text);
        EXPECT_EQ(loop.guidance->last().stepID, "d" + id);
        EXPECT_EQ(store->steps().at(*store->approvalIndex("d" + id)).status, c.draftAfter) << c.kind;
        EXPECT_EQ(reevaluated(), c.reevaluates) << c.kind;
        // A successful apply closes the popover and clears the words, so old instructions cannot
        // be sent twice, but the chosen kind survives.
        EXPECT_FALSE(controller->showing());
        EXPECT_EQ(controller->text(), "");
        EXPECT_EQ(controller->kind(), c.kind); // kept for the next opening
    }
}

TEST_F(GuideTest, PlaceholderAndNudgeFollowTheKind)
{
    // Friday 30 October 2026, 10:15 in Chicago: three business days on is Wednesday.
    clock.set(QDateTime(QDate(2026, 10, 30), QTime(10, 15), kZone));
    auto controller = guide();
    controller->setKind("alreadyDone");
    EXPECT_EQ(controller->placeholder(), "What happened? (optional)");
    EXPECT_TRUE(controller->applyEnabled());
    EXPECT_EQ(controller->nudgeLine(), "");
    controller->setKind("wait");
    // The count skips the weekend: Monday the 2nd, Tuesday the 3rd, Wednesday the 4th. Chicago's
    // clocks go back on Sunday 1 November, so 10:15 also shows that the local time is kept; adding
    // five times 24 hours would give 9:15.
    EXPECT_EQ(controller->nudgeLine(), "Nudge Wed Nov 4, 10:15 AM if there is no reply.");
    // An unknown kind is ignored and the previous one stays.
    controller->setKind("bogus");
    EXPECT_EQ(controller->kind(), "wait");
}

TEST_F(GuideTest, PartyCorrectionsApplyAtOnceAndKeepThePopoverOpen)
{
    auto controller = guide();
    controller->setKind("wrongPerson");
    // A party without a role shows the label "Role" as a prompt.
    EXPECT_EQ(column(*controller->parties(), "roleLabel"), QStringList({"Tenant", "Role"}));
    EXPECT_EQ(column(*controller->parties(), "confirmed"), QStringList({"true", "false"}));
    EXPECT_EQ(GuideController::roleLabels(),
              QStringList({"Owner", "Tenant", "Vendor", "Lead", "Customer", "Family", "Partner"}));

    // No apply() follows: the correction reaches the store at once and queues a re-evaluation by
    // itself.
    controller->setPartyRole("pb", "Vendor");
    EXPECT_EQ(job().allParties().at(1).role, Relationship::Role::vendor);
    EXPECT_TRUE(reevaluated());
    controller->confirmParty("pb");
    EXPECT_TRUE(job().allParties().at(1).confirmed);
    // Removal sets a flag and leaves the party in allParties(), so positions do not shift. Only
    // the popover's rows drop it, as the refresh below shows.
    controller->removeParty("pa");
    EXPECT_TRUE(job().allParties().at(0).removed);
    EXPECT_TRUE(controller->showing());
    controller->refresh();
    EXPECT_EQ(column(*controller->parties(), "name"), QStringList({"Bo"}));
    // Cancel closes the popover but does not undo corrections already stored.
    controller->cancel();
    EXPECT_FALSE(controller->showing());
    EXPECT_TRUE(job().allParties().at(0).removed);
}

TEST_F(GuideTest, TheLastDictatedWordsAreStored)
{
    auto controller = guide(QString());
    std::function<void()> pending;
    QString finishedField;
    // Stands in for dictation that finishes later: it keeps the continuation instead of running
    // it, so the test can change the text in between.
    controller->setDictation([&](const QString &field, bool cancel, std::function<void()> then) {
        finishedField = field;
        EXPECT_FALSE(cancel);
        pending = std::move(then);
    });
    controller->setText("Call");
    controller->apply();
    EXPECT_EQ(finishedField, "guide-J1-loop");
    EXPECT_FALSE(job().guidance.has_value()); // waits for the words
    controller->setText("Call Ann tomorrow");
    // The text is read when the continuation runs, not when apply() was called, so "Call Ann
    // tomorrow" is stored and "Call" is not.
    pending();
    ASSERT_TRUE(job().guidance.has_value());
    EXPECT_EQ(job().guidance->last().text, "Call Ann tomorrow");
    EXPECT_FALSE(job().guidance->last().stepID.has_value());
}

TEST_F(GuideTest, TheKeyboardOpensOnlyItsOwnJobsTarget)
{
    auto target = make<GuideController>("J1");
    target->setKeyboardTarget(true);
    auto edit = make<GuideController>("J1"); // the "Edit" button of a scheduled send
    auto other = make<GuideController>("J2");
    other->setKeyboardTarget(true);

    ItemActions::shared().post("J1", "approve");
    // "J2x" differs from J2 by one trailing letter, so a prefix match on the job ID would wrongly
    // open the other controller.
    ItemActions::shared().post("J2x", "guide");
    EXPECT_FALSE(target->showing());
    ItemActions::shared().post("J1", "guide");
    EXPECT_TRUE(target->showing());
    EXPECT_FALSE(edit->showing());
    EXPECT_FALSE(other->showing());
}

TEST_F(GuideTest, TheDemoArgumentOpensTheTargetOnlyOverDemoData)
{
    auto controller = make<GuideController>("J1");
    controller->setKeyboardTarget(true);
    controller->setDemoOpen(true);
    EXPECT_FALSE(controller->showing()); // real data

    // The controller goes first, then the engine once its work is done, and only then is the store
    // reopened. The seed file has to be in place before openStore().
    controller.reset();
    CorvickTest::runTask(engine->outstandingWorkDone());
    engine.reset();
    CorvickTest::writeFile(file("demo-seed.json"), R"({"kind":"corvick-synthetic-preview-v1"})");
    openStore();
    engine = makeAlertsEngine(true);
    // Built by hand so that both flags are set before attach() names the job; the popover must
    // still open.
    auto demo = std::make_unique<GuideController>();
    demo->setKeyboardTarget(true);
    demo->setDemoOpen(true);
    demo->attach(jobActions(), "J1");
    EXPECT_TRUE(demo->showing());
}

} // namespace
} // namespace GuideControllerTestsFile
