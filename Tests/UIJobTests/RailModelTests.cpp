// The rail's slots: proposed rules, guidance, the applied rule, the next check in the owner's zone
// with English names, the run header and its event log, and the run's duration.
#include "JobControllerFixture.hpp"

#include "Corvick/UI/Job/RailModel.hpp"

namespace RailModelTestsFile {
namespace {

using namespace JobTest;
using Corvick::Job::RailModel;

class RailTest : public JobControllerFixture
{
protected:
    void SetUp() override
    {
        JobControllerFixture::SetUp();
        addJob(QStringLiteral("J1"));
    }
    void editJob(const std::function<void(Loop &)> &edit)
    {
        store->editAllLoops([&](QList<Loop> &loops) { edit(loops[0]); });
    }
};

TEST(RailDuration, WholeSecondsAtLeastOne)
{
    const QDateTime start = EngineTest::at(0);
    const struct
    {
        std::optional<qint64> ms;
        const char *text;
    } cases[] = {{std::nullopt, "running"}, {400, "1 s"}, {0, "1 s"}, {42'900, "42 s"}, {3'600'000, "3600 s"}};
    for (const auto &c : cases) {
        Corvick::Run run;
        run.startedAt = start;
        if (c.ms)
            run.endedAt = start.addMSecs(*c.ms);
        EXPECT_EQ(RailModel::runDuration(run), c.text);
    }
}

TEST_F(RailTest, ProposalsGuidanceAndRule)
{
    auto proposal = [](const QString &id, const std::optional<QString> &loopID, const QString &status) {
        ProposedRule rule;
        rule.id = id;
        rule.loopID = loopID;
        rule.status = status;
        return rule;
    };
    store->setProposedRules({proposal("p1", "J1", "proposed"), proposal("p2", "J1", "approved"),
                             proposal("p3", std::nullopt, "proposed"), proposal("p4", "J2", "proposed"),
                             proposal("p5", "J1", "proposed")});
    editJob([](Loop &l) {
        LoopGuidance bare;
        bare.kind = GuideKind::wrongPerson;
        LoopGuidance said;
        said.text = "Call first";
        l.guidance = QList<LoopGuidance>{bare, said};
        l.why = "Hard floor: lease notice";
    });
    auto rail = make<RailModel>("J1");
    EXPECT_EQ(column(*rail->proposals(), "ruleID"), QStringList({"p1", "p5"}));
    EXPECT_EQ(column(*rail->guidance(), "line"), QStringList({"wrongPerson", "Call first"}));
    EXPECT_EQ(rail->ruleTitle(), "Hard floor: lease notice");
    EXPECT_EQ(rail->ruleDetail(), "Can't be automated. Always waits for you.");

    // A decided proposal leaves on the next rebuild; an empty reason shows no rule.
    QSignalSpy removed(rail->proposals(), &QAbstractItemModel::rowsRemoved);
    store->editProposedRules([](QList<ProposedRule> &rules) { rules[0].status = "dismissed"; });
    editJob([](Loop &l) { l.why.clear(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(rail->ruleTitle(), "");
}

TEST_F(RailTest, NextCheckInTheOwnersZone)
{
    auto rail = make<RailModel>("J1");
    EXPECT_EQ(rail->nextCheck(), "");
    // A done condition without a next check shows nothing.
    editJob([](Loop &l) { l.doneCondition = "Keys returned"; });
    rail->refresh();
    EXPECT_EQ(rail->doneLine(), "");

    // 2026-10-27 14:05 UTC is 9:05 in the morning in Chicago.
    editJob([](Loop &l) { l.nextCheckAt = QDateTime(QDate(2026, 10, 27), QTime(14, 5), Qt::UTC); });
    rail->refresh();
    EXPECT_EQ(rail->nextCheck(), "Tue, Oct 27, 9:05 AM");
    EXPECT_EQ(rail->doneLine(), "Done when: Keys returned");
    editJob([](Loop &l) { l.doneCondition.clear(); });
    rail->refresh();
    EXPECT_EQ(rail->doneLine(), "");
}

TEST_F(RailTest, RunHeaderAndLog)
{
    auto rail = make<RailModel>("J1");
    EXPECT_FALSE(rail->runShown());

    Corvick::Run run;
    run.id = "R1";
    run.loopID = "J1";
    run.runner = "codex";
    run.startedAt = QDateTime(QDate(2026, 10, 27), QTime(14, 41, 7), Qt::UTC);
    run.events = {RunEvent{run.startedAt, "start", "Reading the thread"},
                  RunEvent{run.startedAt.addSecs(13 * 3600), "text", "Found it"}};
    store->setRuns({run});
    rail->refresh();
    EXPECT_TRUE(rail->runShown());
    EXPECT_TRUE(rail->runWorking());
    EXPECT_EQ(rail->runHeader(), "Codex working \u00B7 read-only");
    EXPECT_EQ(rail->events()->count(), 0);

    rail->toggleRun();
    EXPECT_EQ(column(*rail->events(), "time"), QStringList({"9:41:07 AM", "10:41:07 PM"}));
    EXPECT_EQ(column(*rail->events(), "line"), QStringList({"Reading the thread", "Found it"}));

    store->editRuns([](QList<Corvick::Run> &runs) { runs[0].endedAt = runs[0].startedAt.addMSecs(42'500); });
    rail->refresh();
    EXPECT_FALSE(rail->runWorking());
    EXPECT_EQ(rail->runHeader(), "Prepared by Codex \u00B7 read-only \u00B7 42 s");
    EXPECT_EQ(rail->runError(), QString());

    // A run that failed (the tool missing, say) says so, and why.
    store->editRuns([](QList<Corvick::Run> &runs) {
        runs[0].state = "failed";
        runs[0].error = "Claude Code isn't installed.";
    });
    rail->refresh();
    EXPECT_EQ(rail->runHeader(), "Codex couldn't finish \u00B7 read-only \u00B7 42 s");
    EXPECT_EQ(rail->runError(), "Claude Code isn't installed.");
    // The runner's "not found" reads as the notice and the command line say it.
    store->editRuns([](QList<Corvick::Run> &runs) { runs[0].error = "CLI not found. Set its path in config.json."; });
    rail->refresh();
    EXPECT_EQ(rail->runError(), "CLI not found. Set its path in config.json.");

    // The toggle survives another job on the same page.
    addJob("J2");
    rail->setLoopID("J2");
    rail->refresh();
    EXPECT_TRUE(rail->showRun());
    EXPECT_FALSE(rail->runShown());
}

} // namespace
} // namespace RailModelTestsFile
