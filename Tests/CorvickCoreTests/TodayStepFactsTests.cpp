// Today's step facts kept job by job must say what gathering them from every step says, after the
// changes of one job's steps too.
#include "CorvickCore/Presenters/TodayStepFacts.hpp"
#include "CorvickCore/Presenters/TodayView.hpp"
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

// The ready tile's line from the kept tallies is the line read from every ready job's steps,
// after one job's change too.
TEST(TodayStepFacts, KeptTalliesGiveTheReadyTilesLine)
{
    const auto on = [](Step step, Channel channel) {
        step.channel = channel;
        return step;
    };
    Step follows = draft("F", "B");
    follows.dependsOn = {QStringLiteral("P")};
    Step blocked = on(draft("G", "B"), Channel::email);
    blocked.dependsOn = {QStringLiteral("X")};
    QList<Step> steps = {draft("A1", "A"),
                         on(draft("A2", "A"), Channel::email),
                         on(draft("A3", "A"), Channel::none),
                         draft("P", "B", "sent"),
                         follows,
                         blocked,
                         draft("X", "B"),
                         on(draft("C1", "C"), Channel::slack),
                         on(draft("D1", "D"), Channel::email)};
    const auto job = [](const QString &id) {
        Loop loop;
        loop.id = id;
        return loop;
    };
    // D is not among the ready jobs: its draft is not counted.
    TodayDigest digest;
    digest.readyIDs = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    const QList<Loop> tileJobs = {job("A")};
    TodayStepFacts kept;
    kept.rebuild(steps, stepPositionsByJob(steps));
    const auto linesAgree = [&](const char *expected, const char *when) {
        const QString read =
            TodayView::tileLine(TodayQueue::ready, tileJobs, digest, StepsByLoop(steps), at(0), QTimeZone::utc());
        EXPECT_EQ(read, QString::fromUtf8(expected)) << when;
        EXPECT_EQ(TodayView::readyLine(kept.readyByChannel(TodayView::readyJobIDs(tileJobs, digest))), read) << when;
    };
    linesAgree("4 texts, 1 email, Slack", "made afresh");

    // A's email goes out and C's Slack draft is rejected: only A and C are read again.
    steps[1].status = QStringLiteral("sent");
    steps[7].status = QStringLiteral("rejected");
    kept.refresh("A", steps, stepPositionsByJob(steps));
    kept.refresh("C", steps, stepPositionsByJob(steps));
    linesAgree("4 texts", "after a change");
}

} // namespace
} // namespace TodayStepFactsTestsFile
