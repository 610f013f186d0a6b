// The Today digest's sections: where each job lands, the limits, the handled timeline with the
// auto-sent holds, the derived members and the count sentence.
#include "CorvickCore/Presenters/TodayView.hpp"
#include "PresentersTestSupport.hpp"

#include <gtest/gtest.h>

namespace TodayDigestTestsFile {
namespace {

using namespace PresentersTest;

using Kind = HeldSend::Kind;
using State = HeldSend::State;

TEST(TodayDigest, WhereEachJobLands)
{
    struct Case
    {
        const char *what;
        Inputs inputs;
        QString expected;
    };
    const QString id = QStringLiteral("J");
    const auto with = [&](auto edit) { return job(id, edit); };
    const Case cases[] = {
        {"needs you, no time: waiting", {{job(id)}}, "waiting"},
        {"a snooze ending exactly now no longer hides", {{with([](Loop &l) { l.snoozedUntil = kNow; })}}, "waiting"},
        {"a snooze ending a second later hides everywhere",
         {{with([](Loop &l) {
             l.snoozedUntil = at(1);
             l.urgency = Urgency::priority;
             l.dueAt = at(3600);
         })}},
         ""},
        {"priority outside the calendar: an emergency only",
         {{with([](Loop &l) { l.urgency = Urgency::priority; })}, {draft("S", "J")}},
         "urgent"},
        {"priority calendar job with a time: coming",
         {{with([](Loop &l) {
             l.urgency = Urgency::priority;
             l.source = Source::calendar;
             l.startsAt = at(3600);
         })}},
         "coming"},
        {"a calendar job is never waiting",
         {{with([](Loop &l) {
             l.urgency = Urgency::priority;
             l.source = Source::calendar;
         })}},
         ""},
        {"sent with a failed draft: ready", {{job(id, LoopState::sent)}, {draft("S", "J", "failed")}}, "ready"},
        // Nothing here can text a group's chat: its draft is read on the job's page, not approved.
        {"a group's text is not ready to approve",
         {{job(id)}, {[] {
              Step step = draft("S", "J");
              step.to = QStringLiteral("chat123456789012345678");
              return step;
          }()}},
         "waiting"},
        {"a sent draft does not make a job ready", {{job(id, LoopState::sent)}, {draft("S", "J", "sent")}}, "them"},
        {"another job's draft does not count", {{job(id, LoopState::sent)}, {draft("S", "K")}}, "them"},
        {"a draft booked in a holding scheduled send: coming",
         {{job(id)}, {draft("S", "J")}, {held("H", "S", Kind::scheduled, State::holding, at(7200))}},
         "coming"},
        {"a cancelled scheduled send books nothing",
         {{job(id)}, {draft("S", "J")}, {held("H", "S", Kind::scheduled, State::cancelled, at(7200))}},
         "ready"},
        {"a hold without a stored kind is an undo hold",
         {{job(id)}, {draft("S", "J")}, {held("H", "S", std::nullopt, State::holding, at(7200))}},
         "ready"},
        // A hand-off the agent couldn't finish waits on no answer: the owner takes it back now.
        {"a failed hand-off asking nothing: urgent", {{with(failedRun)}}, "urgent"},
        {"a failed hand-off with a question left: waiting", {{with(failedRun)}, {question("Q", "J")}}, "waiting"},
        {"a failed hand-off whose question was answered: urgent",
         {{with(failedRun)}, {question("Q", "J", "answered")}},
         "urgent"},
        {"a failed hand-off with a draft left: ready", {{with(failedRun)}, {draft("S", "J")}}, "ready"},
        {"a failed run the job has moved on from: waiting on them",
         {{with([](Loop &l) {
             failedRun(l);
             l.state = LoopState::waitingOnThem;
         })}},
         "them"},
        {"needs input with a question: waiting", {{job(id, LoopState::needsInput)}, {question("Q", "J")}}, "waiting"},
        {"promised without any time: waiting", {{job(id, LoopState::promised)}}, "waiting"},
        {"promised with a coming-up time: coming",
         {{with([](Loop &l) {
             l.state = LoopState::promised;
             l.dueAt = at(7200);
         })}},
         "coming"},
        {"needs you with a time is still waiting", {{with([](Loop &l) { l.dueAt = at(7200); })}}, "waiting"},
        {"needs you, visible only later, no time: nowhere", {{with([](Loop &l) { l.visibleFrom = at(60); })}}, ""},
        {"waiting on them ignores visibleFrom",
         {{with([](Loop &l) {
             l.state = LoopState::waitingOnThem;
             l.visibleFrom = at(60);
         })}},
         "them"},
        {"sent, nothing else: them", {{job(id, LoopState::sent)}}, "them"},
        {"state done while still open: nowhere", {{job(id, LoopState::done)}}, ""},
        {"done after the last look: handled",
         {{with([](Loop &l) {
              l.status = Loop::Status::done;
              l.updatedAt = at(-60);
          })},
          {},
          {},
          {},
          at(-120)},
         "handled"},
        {"done exactly at the last look: nowhere",
         {{with([](Loop &l) {
              l.status = Loop::Status::done;
              l.updatedAt = at(-120);
          })},
          {},
          {},
          {},
          at(-120)},
         ""},
        {"done without a last look: handled",
         {{with([](Loop &l) {
             l.status = Loop::Status::done;
             l.updatedAt = at(-86400 * 400);
         })}},
         "handled"},
    };
    for (const Case &c : cases) {
        const TodayDigest digest = c.inputs.build();
        EXPECT_EQ(placeOf(digest, id), c.expected) << c.what;
    }
}

TEST(TodayDigest, SnoozedJobIsInNoList)
{
    Inputs inputs;
    inputs.loops = {job("J", [](Loop &l) {
        l.snoozedUntil = at(1);
        l.dueAt = at(600);
        l.urgency = Urgency::priority;
    })};
    const TodayDigest digest = inputs.build();
    EXPECT_TRUE(digest.scheduled.isEmpty());
    EXPECT_TRUE(digest.emergencies.isEmpty());
    EXPECT_TRUE(digest.comingAt.isEmpty());
}

TEST(TodayDigest, EmptyInputs)
{
    const TodayDigest digest = Inputs().build();
    EXPECT_EQ(digest.sections.keys(), QStringList({"coming", "handled", "ready", "them", "waiting"}));
    for (const DigestSection &section : digest.sections) {
        EXPECT_TRUE(section.items.isEmpty());
        EXPECT_EQ(section.total, 0);
        EXPECT_EQ(section.remainderLine(), "");
    }
    EXPECT_FALSE(digest.emergency());
    EXPECT_TRUE(digest.scheduled.isEmpty() && digest.comingAt.isEmpty() && digest.comingLinks.isEmpty() &&
                digest.nudges.isEmpty() && digest.autoSent.isEmpty());
    EXPECT_EQ(digest.coverageLine, "No sources are up to date");
    EXPECT_FALSE(digest.fingerprint.isEmpty());
    EXPECT_EQ(digest.summary(), "0 drafts are ready, 0 jobs wait on you, and 0 are coming up.");
}

TEST(TodayDigest, LimitsCutItemsAndKeepTotals)
{
    struct Case
    {
        qint64 limit;
        int jobs;
        qsizetype items;
        QString remainder;
    };
    const Case cases[] = {
        {3, 5, 3, "+2 more"},
        {3, 3, 3, ""},
        {0, 5, 0, "+5 more"},
        {-4, 5, 0, "+5 more"},
        {TodayBuilder::everything, 5, 5, ""},
    };
    for (const Case &c : cases) {
        Inputs inputs;
        inputs.limit = c.limit;
        for (int i = 0; i < c.jobs; ++i)
            inputs.loops.append(job(QStringLiteral("W%1").arg(i)));
        const DigestSection waiting = inputs.build().sections.value("waiting");
        EXPECT_EQ(waiting.items.size(), c.items) << c.limit;
        EXPECT_EQ(waiting.total, c.jobs) << c.limit;
        EXPECT_EQ(waiting.remainderLine(), c.remainder) << c.limit;
    }
}

// The tiles speak for their whole section, not for the rows a short list shows: the oldest waiting
// job and every ready job's drafts count when they sit under "+N more".
TEST(TodayDigest, TilesCountRowsBeyondTheShownOnes)
{
    Inputs inputs;
    inputs.limit = 1;
    const auto waitingSince = [](const QString &id, const QString &contact, qint64 seconds) {
        return job(id, [&](Loop &l) {
            l.contact = contact;
            l.lastInboundAt = at(seconds);
        });
    };
    inputs.loops = {waitingSince("W1", "Ann", -20 * 60), waitingSince("W2", "Ray", -26 * 60)};
    for (const QString id : {"R1", "R2"})
        inputs.loops.append(job(id, [](Loop &l) { l.state = LoopState::readyForYou; }));
    inputs.steps = {draft("S1", "R1"), draft("S2", "R2"), draft("S3", "R2")};
    const TodayDigest digest = inputs.build();
    ASSERT_EQ(digest.waiting().size(), 1);
    ASSERT_EQ(digest.waiting().first().id, "W1") << "the older job is the one under +1 more";
    ASSERT_EQ(digest.ready().size(), 1);
    const StepsByLoop steps(inputs.steps);
    EXPECT_EQ(TodayView::tileLine(TodayQueue::waiting, digest.waiting(), digest, steps, kNow, kUTC),
              "Oldest: Ray, 26m");
    EXPECT_EQ(TodayView::tileLine(TodayQueue::ready, digest.ready(), digest, steps, kNow, kUTC), "3 texts");
}

TEST(TodayDigest, HandledTimelineMixesJobsAndAutoSentHolds)
{
    Inputs inputs;
    inputs.limit = 3;
    inputs.lastSeenAt = at(-10000);
    const auto doneAt = [](const QString &id, qint64 seconds) {
        return job(id, [seconds](Loop &l) {
            l.status = Loop::Status::done;
            l.updatedAt = at(seconds);
        });
    };
    // Newest first: D1 (-100), H1 (-200), D2 (-300), D3 (-400), H2 (-500), D4 (-600).
    inputs.loops = {doneAt("D3", -400), doneAt("D1", -100), doneAt("D4", -600), doneAt("D2", -300)};
    inputs.held = {held("H2", "S2", Kind::undoHold, State::sent, at(-7000), at(-500)),
                   held("H1", "S1", Kind::scheduled, State::sent, at(-7000), at(-200)),
                   held("Old", "S3", Kind::undoHold, State::sent, at(-20000), at(-20000)),
                   held("Out", "S4", Kind::undoHold, State::holding, at(60))};
    const TodayDigest digest = inputs.build();
    const DigestSection handled = digest.sections.value("handled");
    EXPECT_EQ(ids(handled.items), QStringList({"D1", "D2"}));
    EXPECT_EQ(handled.total, 6);
    EXPECT_EQ(handled.additionalShown, 1);
    EXPECT_EQ(handled.remainder(), 3);
    EXPECT_EQ(handled.remainderLine(), "+3 more");
    EXPECT_EQ(ids(digest.autoSent), QStringList({"H1"}));
    EXPECT_EQ(ids(digest.handled()), ids(handled.items));
}

TEST(TodayDigest, TimelineKeepsJobsBeforeHoldsAtEqualStamps)
{
    Inputs inputs;
    inputs.limit = 1;
    inputs.held = {held("H", "S", Kind::undoHold, State::sent, at(-7000), at(-100))};
    inputs.loops = {job("D", [](Loop &l) {
        l.status = Loop::Status::done;
        l.updatedAt = at(-100);
    })};
    const TodayDigest digest = inputs.build();
    EXPECT_EQ(ids(digest.handled()), QStringList({"D"}));
    EXPECT_TRUE(digest.autoSent.isEmpty());
    EXPECT_EQ(digest.sections.value("handled").total, 2);
}

TEST(TodayDigest, AccessorsReadTheirSections)
{
    Inputs inputs;
    inputs.loops = {job("R"),
                    job("W"),
                    job("C", LoopState::waitingOnThem),
                    job("T", LoopState::sent),
                    job("E", [](Loop &l) { l.urgency = Urgency::priority; }),
                    job("F", [](Loop &l) { l.urgency = Urgency::priority; })};
    inputs.loops[2].dueAt = at(600);
    inputs.steps = {draft("S", "R")};
    inputs.freshness = {SourceFreshness{"mail", std::nullopt, at(-60), std::nullopt, std::nullopt},
                        SourceFreshness{"imessage", std::nullopt, at(-60), QStringLiteral("No access"), at(-60)}};
    const TodayDigest digest = inputs.build();
    EXPECT_EQ(ids(digest.ready()), QStringList({"R"}));
    EXPECT_EQ(ids(digest.waiting()), QStringList({"W"}));
    EXPECT_EQ(ids(digest.coming()), QStringList({"C"}));
    EXPECT_EQ(ids(digest.waitingOnThem()), QStringList({"T"}));
    EXPECT_EQ(digest.emergency()->id, "E");
    EXPECT_EQ(ids(digest.emergencies), QStringList({"E", "F"}));
    const QMap<QString, qint64> totals{{"ready", 1}, {"waiting", 1}, {"coming", 1}, {"them", 1}, {"handled", 0}};
    EXPECT_EQ(digest.totals(), totals);
    EXPECT_EQ(TodayDigest::sectionOrder(), QStringList({"ready", "waiting", "coming", "them", "handled"}));
    ASSERT_EQ(digest.failingSources().size(), 1);
    EXPECT_EQ(digest.failingSources().first().id, "imessage");
}

TEST(TodayDigest, CountSentence)
{
    struct Case
    {
        qint64 drafts, waiting;
        int scheduled;
        const char *expected;
        int urgent = 0;
    };
    // Its words keep apart what it counts: drafts, and the jobs of "Waiting on you"; "Needs you
    // now" is counted apart, when it holds any.
    const Case cases[] = {
        {1, 1, 1, "1 draft is ready, 1 job waits on you, and 1 is coming up."},
        {0, 0, 0, "0 drafts are ready, 0 jobs wait on you, and 0 are coming up."},
        {1, 2, 1, "1 draft is ready, 2 jobs wait on you, and 1 is coming up."},
        {12, 1, 3, "12 drafts are ready, 1 job waits on you, and 3 are coming up."},
        // Beside a "Needs you now" tile, its jobs are said first.
        {0, 0, 0, "1 job needs you now, 0 drafts are ready, 0 jobs wait on you, and 0 are coming up.", 1},
        {1, 0, 0, "2 jobs need you now, 1 draft is ready, 0 jobs wait on you, and 0 are coming up.", 2},
    };
    for (const Case &c : cases) {
        TodayDigest digest;
        digest.readyDrafts = c.drafts;
        // The ready section's total counts jobs, not drafts: not what the sentence says.
        digest.sections.insert("ready", DigestSection{{}, 5, 0});
        digest.sections.insert("waiting", DigestSection{{}, c.waiting, 0});
        // The coming section's total is not what counts: the scheduled list is.
        digest.sections.insert("coming", DigestSection{{}, 7, 0});
        for (int i = 0; i < c.scheduled; ++i)
            digest.scheduled.append(job(QString::number(i)));
        for (int i = 0; i < c.urgent; ++i)
            digest.emergencies.append(job(QStringLiteral("U") + QString::number(i)));
        EXPECT_EQ(digest.summary(), c.expected);
    }
    EXPECT_EQ(TodayDigest().summary(), "0 drafts are ready, 0 jobs wait on you, and 0 are coming up.");
}

TEST(TodayDigest, ReadyDraftsAreTheDraftsOfTheReadyJobs)
{
    struct Case
    {
        const char *what;
        Inputs inputs;
        qint64 drafts;
        qint64 readyJobs;
    };
    const auto question = [](const QString &id, const QString &loopID) {
        Step step = draft(id, loopID);
        step.kind = StepKind::question;
        return step;
    };
    const auto following = [](Step step, const QString &after) {
        step.dependsOn = {after};
        return step;
    };
    // A 500 after the request reached the line: the text may have gone out. The draft is "failed"
    // and waits for the owner to say whether it went, not for an approval.
    const auto sentMaybe = [](Inputs inputs, const QString &stepID, bool settled) {
        SendAttempt attempt = SendAttempt::make(stepID, 1, std::nullopt, SendOutcome::unknown, "HTTP 500");
        if (settled) {
            attempt.reconciledAt = at(-60);
            attempt.reconciledOutcome = SendOutcome::failed;
        }
        inputs.sendAttempts.append(attempt);
        return inputs;
    };
    const Case cases[] = {
        {"a draft whose send may have gone out is not ready",
         sentMaybe({{job("A"), job("B")}, {draft("S", "A", "failed"), draft("T", "B")}}, "S", false), 1, 1},
        {"nor one following a sent step",
         sentMaybe({{job("A")}, {draft("S", "A", "sent"), following(draft("T", "A", "failed"), "S")}}, "T", false), 0,
         0},
        {"once the owner says it didn't go out, it is",
         sentMaybe({{job("A"), job("B")}, {draft("S", "A", "failed"), draft("T", "B")}}, "S", true), 2, 2},
        {"one draft in one job", {{job("A")}, {draft("S", "A")}}, 1, 1},
        {"two drafts in one job count twice; the job once",
         {{job("A")}, {draft("S", "A"), draft("T", "A", "failed")}},
         2,
         1},
        {"a question is no draft", {{job("A")}, {question("Q", "A")}}, 0, 0},
        {"a draft already sent is not waiting", {{job("A")}, {draft("S", "A", "sent"), draft("T", "A")}}, 1, 1},
        {"a draft booked in a scheduled send is not waiting",
         {{job("A")}, {draft("S", "A"), draft("T", "A")}, {held("H", "S", Kind::scheduled, State::holding, at(7200))}},
         1,
         1},
        {"an emergency's draft is counted under \"Needs you now\"",
         {{job("A", [](Loop &l) { l.urgency = Urgency::priority; }), job("B")}, {draft("S", "A"), draft("T", "B")}},
         1,
         1},
        // The row, the card and the tray offer no draft that follows a step not done: nor does the count.
        {"a draft following a rejected draft is not waiting",
         {{job("A")}, {draft("S", "A", "rejected"), following(draft("T", "A"), "S")}},
         0,
         0},
        {"a draft following a step that is gone is not waiting", {{job("A")}, {following(draft("T", "A"), "S")}}, 0, 0},
        {"a draft following a sent one is",
         {{job("A")}, {draft("S", "A", "sent"), following(draft("T", "A"), "S")}},
         1,
         1},
        {"a draft following another job's sent step is not",
         {{job("A"), job("B")}, {draft("S", "B", "sent"), following(draft("T", "A"), "S")}},
         0,
         0},
        {"a snoozed job's draft waits with it",
         {{job("A", [](Loop &l) { l.snoozedUntil = at(600); })}, {draft("S", "A")}},
         0,
         0},
        {"all of them, not only the shown ones",
         {{job("A"), job("B"), job("C"), job("D")},
          {draft("S", "A"), draft("T", "B"), draft("U", "C"), draft("V", "D")},
          {},
          {},
          {},
          3},
         4,
         4},
    };
    for (const Case &c : cases) {
        const TodayDigest digest = c.inputs.build();
        EXPECT_EQ(digest.readyDrafts, c.drafts) << c.what;
        EXPECT_EQ(digest.totals().value("ready"), c.readyJobs) << c.what;
    }
}

TEST(TodayDigest, ScheduledSendsFindTheirStepsThroughTheIdentifiers)
{
    // The position of each identifier, as the store's index keeps it: the first of a repeated one.
    const auto firstPositions = [](const QList<Step> &steps) {
        QHash<QString, qsizetype> first;
        for (qsizetype i = steps.size() - 1; i >= 0; --i)
            first.insert(steps.at(i).id, i);
        return first;
    };
    struct Case
    {
        const char *what;
        Inputs inputs;
        qint64 readyDrafts;
        QStringList scheduled;
    };
    const Case cases[] = {
        {"the booked draft's job is scheduled, the other's draft ready",
         {{job("A"), job("B")},
          {draft("S", "A"), draft("T", "B")},
          {held("H", "S", Kind::scheduled, State::holding, at(7200))}},
         1,
         {"A"}},
        // The index names only the first of the two steps: each step looks itself up instead.
        {"a repeated identifier books both its steps",
         {{job("A"), job("B")},
          {draft("S", "A"), draft("S", "B")},
          {held("H", "S", Kind::scheduled, State::holding, at(7200))}},
         0,
         {"A", "B"}},
    };
    for (const Case &c : cases) {
        const Inputs &in = c.inputs;
        const QHash<QString, qsizetype> first = firstPositions(in.steps);
        const TodayDigest plain = in.build();
        const TodayDigest indexed =
            TodayBuilder::build(in.loops, in.steps, in.freshness, in.held, in.sendAttempts, in.lastSeenAt, in.now,
                                in.limit, in.projects, in.zone, TodayBuilder::Fingerprint::computed, &first);
        for (const TodayDigest &digest : {plain, indexed}) {
            EXPECT_EQ(digest.readyDrafts, c.readyDrafts) << c.what;
            EXPECT_EQ(ids(digest.scheduled), c.scheduled) << c.what;
        }
        EXPECT_EQ(indexed.fingerprint, plain.fingerprint) << c.what;
    }
}

} // namespace
} // namespace TodayDigestTestsFile
