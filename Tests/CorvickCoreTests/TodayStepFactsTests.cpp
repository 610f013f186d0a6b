// Today's step facts kept job by job must say what gathering them from every step says, after the
// changes of one job's steps too.
#include "CorvickCore/Presenters/TodayStepFacts.hpp"
#include "CorvickCore/Store/OpenJobsOrder.hpp"
#include "PresentersTestSupport.hpp"

#include <gtest/gtest.h>

namespace TodayStepFactsTestsFile {
namespace {

using namespace PresentersTest;
using namespace Corvick::TodayBuilderDetail;

QHash<QString, qsizetype> positionsOf(const QList<Step> &steps)
{
    QHash<QString, qsizetype> positions;
    for (qsizetype i = 0; i < steps.size(); ++i)
        positions.insert(steps.at(i).id, i);
    return positions;
}

void expectSame(const StepFacts &kept, const StepFacts &gathered, const char *when)
{
    EXPECT_EQ(kept.watched, gathered.watched) << when;
    EXPECT_EQ(kept.readyJobs, gathered.readyJobs) << when;
    EXPECT_EQ(kept.asking, gathered.asking) << when;
    EXPECT_EQ(kept.scheduledAt, gathered.scheduledAt) << when;
}

TEST(TodayStepFacts, KeptJobByJobTheySayWhatEveryStepSays)
{
    Step follows = draft("F", "B");
    follows.dependsOn = {QStringLiteral("P")};
    Step noNumber = draft("N", "C");
    noNumber.to = QStringLiteral("chat123456789012345678");
    QList<Step> steps = {draft("A1", "A"), draft("A2", "A"), wait("W", "A", at(3600)), draft("P", "B", "sent"),
                         follows,          noNumber,         question("Q2", "C"),      draft("D", "D", "sent")};
    const QList<HeldSend> held = {
        PresentersTest::held("H1", "A2", HeldSend::Kind::scheduled, HeldSend::State::holding, at(7200)),
        PresentersTest::held("H2", "D", HeldSend::Kind::scheduled, HeldSend::State::holding, at(900)),
        PresentersTest::held("H3", "A1", HeldSend::Kind::scheduled, HeldSend::State::cancelled, at(60)),
    };
    // A draft whose send attempt is unsettled is not counted either.
    QSet<QString> unsettled;
    StepPositionsByJob byJob = stepPositionsByJob(steps);
    TodayStepFacts kept;
    kept.rebuild(steps, byJob);
    std::optional<StepFacts> facts = kept.facts(steps, held, unsettled, positionsOf(steps));
    ASSERT_TRUE(facts);
    const StepFacts whole = gather(steps, held, unsettled, nullptr);
    expectSame(*facts, whole, "made afresh");
    // The booked draft is not counted; A keeps one draft to approve, B's follows a sent one.
    EXPECT_EQ(facts->readyJobs, (QHash<QString, qint64>{{"A", 1}, {"B", 1}}));

    // One job's steps change: A's free draft is sent, its wait ends, and C gains a draft; only A and
    // C are read again.
    steps[0].status = QStringLiteral("sent");
    steps[2].status = QStringLiteral("done");
    steps.append(draft("C2", "C"));
    steps.append(draft("C3", "C"));
    unsettled = {QStringLiteral("C3")};
    byJob = stepPositionsByJob(steps);
    kept.refresh("A", steps, byJob);
    kept.refresh("C", steps, byJob);
    facts = kept.facts(steps, held, unsettled, positionsOf(steps));
    ASSERT_TRUE(facts);
    expectSame(*facts, gather(steps, held, unsettled, nullptr), "after one job's change");
    EXPECT_FALSE(facts->readyJobs.contains("A"));
    EXPECT_EQ(facts->readyJobs.value("C"), 1);

    // Two steps under one identifier: the kept facts cannot place the bookings, and say so.
    steps.append(draft("A2", "E"));
    EXPECT_FALSE(kept.facts(steps, held, unsettled, positionsOf(steps)));
}

} // namespace
} // namespace TodayStepFactsTestsFile
