// The step plan's chips: order, numbers, markers and state lines, the "Ready after step" mend, and
// rows untouched by another job's change.
#include "JobControllerFixture.hpp"

#include "Corvick/UI/Job/StepPlanModel.hpp"

namespace StepPlanModelTestsFile {
namespace {

using namespace JobTest;
using Corvick::Job::StepPlanModel;

class StepPlanTest : public JobControllerFixture
{
protected:
    void SetUp() override
    {
        JobControllerFixture::SetUp();
        addJob(QStringLiteral("J1"));
        addJob(QStringLiteral("J2"));
    }
    static QString stateOf(StepPlanModel &plan, const QString &stepID)
    {
        const int row = plan.chips()->rowOf(stepID);
        return row < 0 ? QStringLiteral("<absent>") : plan.chips()->value(row, "line").toString();
    }
};

TEST_F(StepPlanTest, NoStepsOrOnlyRejectedAndStaleShowsNoPlan)
{
    auto plan = make<StepPlanModel>(QStringLiteral("J1"));
    EXPECT_FALSE(plan->shown());
    addSteps({step("r", "J1", StepKind::draft, "rejected"), step("s", "J1", StepKind::draft, "stale")});
    plan->refresh();
    EXPECT_FALSE(plan->shown());
    EXPECT_EQ(plan->chips()->count(), 0);
}

TEST_F(StepPlanTest, OrderNumbersAndMarkers)
{
    // "b" was created first yet depends on "a"; "x" and "y" depend on each other.
    Step a = step("a", "J1", StepKind::draft, "pending", 20);
    Step b = step("b", "J1", StepKind::draft, "pending", 10);
    b.dependsOn = {"a"};
    Step sent = step("sent", "J1", StepKind::draft, "sent", 5);
    Step x = step("x", "J1", StepKind::result, "pending", 30);
    Step y = step("y", "J1", StepKind::result, "pending", 31);
    x.dependsOn = {"y"};
    y.dependsOn = {"x"};
    addSteps({a, b, sent, x, y});
    auto plan = make<StepPlanModel>(QStringLiteral("J1"), QStringLiteral("a"));
    ASSERT_TRUE(plan->shown());
    const JobRowsModel &chips = *plan->chips();
    EXPECT_EQ(column(chips, "stepID"), QStringList({"sent", "a", "b", "y", "x"}));
    EXPECT_EQ(column(chips, "number"), QStringList({"1", "2", "3", "4", "5"}));
    EXPECT_EQ(column(chips, "marker"), QStringList({"done", "current", "plain", "plain", "plain"}));
    EXPECT_EQ(column(chips, "current"), QStringList({"false", "true", "false", "false", "false"}));
    EXPECT_EQ(column(chips, "title").first(), "Text (555) 000-1111");
}

TEST_F(StepPlanTest, StateLines)
{
    Step wait = step("w", "J1", StepKind::wait, "watching", 1);
    wait.wait = StepWait{};
    wait.wait->name = "Ann Lee";
    wait.wait->askedAt = EngineTest::at(0);
    wait.wait->nudgeAt = EngineTest::at(90000);
    Step afterWait = step("afterWait", "J1", StepKind::draft, "pending", 2);
    afterWait.dependsOn = {"w"};
    Step done = step("done", "J1", StepKind::draft, "doneByYou", 3);
    done.evidenceNote = "Called her";
    Step doneBare = step("doneBare", "J1", StepKind::draft, "doneByYou", 4);
    Step noted = step("noted", "J1", StepKind::draft, "pending", 5);
    noted.evidenceNote = "Seen in Mail";
    Step later = step("later", "J1", StepKind::draft, "later", 6);
    later.body = "After the inspection";
    Step failed = step("failed", "J1", StepKind::draft, "failed", 7);
    Step first = step("first", "J1", StepKind::draft, "pending", 8);
    Step second = step("second", "J1", StepKind::draft, "pending", 9);
    Step both = step("both", "J1", StepKind::draft, "pending", 10);
    both.dependsOn = {"second", "first"};
    Step missing = step("missing", "J1", StepKind::draft, "pending", 11);
    missing.dependsOn = {"nowhere"};
    Step stale = step("stale", "J1", StepKind::draft, "stale", 12);
    Step onStale = step("onStale", "J1", StepKind::draft, "pending", 13);
    onStale.dependsOn = {"stale"};
    Step sent = step("sent", "J1", StepKind::draft, "sent", 14);
    Step scheduled = step("scheduled", "J1", StepKind::draft, "sent", 15);
    addSteps({wait, afterWait, done, doneBare, noted, later, failed, first, second, both, missing, stale, onStale, sent,
              scheduled});
    HeldSend mine;
    mine.stepID = scheduled.id;
    mine.setKind(HeldSend::Kind::scheduled);
    mine.state = HeldSend::State::sent;
    store->editHeldSends([&](QList<HeldSend> &sends) { sends.append(mine); });

    // The draft behind the wait is current and still says who it waits for.
    auto plan = make<StepPlanModel>(QStringLiteral("J1"), QStringLiteral("afterWait"));
    const struct
    {
        const char *step;
        const char *state;
    } cases[] = {
        {"afterWait", "Drafts when Ann replies"},
        {"done", "Called her"},
        {"doneBare", "Done by you"},
        {"noted", "Seen in Mail"},
        {"later", "After the inspection"},
        {"failed", "Failed"},
        {"first", "Pending"},
        // Named after the later of its two unfinished dependencies in the plan.
        {"both", "Ready after step 9"},
        // Nothing in the plan to point at: "Blocked", never "step 0".
        {"missing", "Blocked"},
        {"onStale", "Blocked"},
        {"sent", "Sent by Corvick \u00B7 accepted"},
        // The owner's own scheduled send went out at his time, not on Corvick's say.
        {"scheduled", "Sent your scheduled text"},
        {"stale", "<absent>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stateOf(*plan, c.step), QString::fromUtf8(c.state)) << c.step;
    EXPECT_EQ(plan->chips()->value(plan->chips()->rowOf("second"), "number").toInt(), 9);

    const int waitRow = plan->chips()->rowOf("w");
    EXPECT_TRUE(plan->chips()->value(waitRow, "sweep").toBool());
    EXPECT_EQ(plan->chips()->value(waitRow, "marker").toString(), "waiting");
    EXPECT_FALSE(stateOf(*plan, "w").isEmpty());

    // Resolved, the wait's line is plain and its marker a checkmark.
    store->editAllSteps([](QList<Step> &steps) {
        for (Step &s : steps)
            if (s.id == "w")
                s.status = "resolved";
    });
    plan->refresh();
    EXPECT_FALSE(plan->chips()->value(waitRow, "sweep").toBool());
    EXPECT_EQ(plan->chips()->value(waitRow, "marker").toString(), "done");
}

TEST_F(StepPlanTest, TheSecondChipOfABlockedDraftNamesTheFirst)
{
    Step a = step("a", "J1", StepKind::draft, "pending", 1);
    Step b = step("b", "J1", StepKind::draft, "pending", 2);
    b.dependsOn = {"a"};
    addSteps({a, b});
    auto plan = make<StepPlanModel>(QStringLiteral("J1"));
    EXPECT_EQ(stateOf(*plan, "a"), "Pending");
    EXPECT_EQ(stateOf(*plan, "b"), "Ready after step 1");
}

TEST_F(StepPlanTest, AnotherJobsChangeTouchesNoRow)
{
    addSteps({step("a", "J1"), step("b", "J2")});
    auto plan = make<StepPlanModel>(QStringLiteral("J1"), QStringLiteral("a"));
    QSignalSpy changed(plan->chips(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(plan->chips(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(plan->chips(), &QAbstractItemModel::rowsRemoved);
    store->editAllSteps([](QList<Step> &steps) { steps[1].body = "changed"; });
    QCoreApplication::processEvents(); // the store's signal rebuilds once on the next turn
    EXPECT_EQ(changed.count() + inserted.count() + removed.count(), 0);

    // A sent draft turns into a checkmark in place.
    store->editAllSteps([](QList<Step> &steps) { steps[0].status = "sent"; });
    QCoreApplication::processEvents();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(plan->chips()->value(0, "marker").toString(), "done");
}

} // namespace
} // namespace StepPlanModelTestsFile
