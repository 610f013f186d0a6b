// The Today screen's pure rules: queues, row status words and colours, the time label, avatar and
// title line of a job, the queue counts, the scheduled-send line, the tile lines and the greeting.
#include "CorvickCore/Presenters/ComingUp.hpp"
#include "CorvickCore/Presenters/RowStatus.hpp"
#include "CorvickCore/Presenters/TodayView.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"

#include "PresentersTestSupport.hpp"
#include "TestSupport/JobCase.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace TodayViewRulesTestsFile {
namespace {

using namespace PresentersTest;

// Makes a priority job whose last message came secondsAgo before kNow; a negative value puts the
// message in the future, which the clamping cases use.
Loop priority(const QString &id, qint64 secondsAgo)
{
    return job(id, [&](Loop &loop) {
        loop.urgency = Urgency::priority;
        loop.lastInboundAt = at(-secondsAgo);
    });
}

// Takes the step by value and returns the changed copy, so it can wrap draft(...) inside a table
// row.
Step withChannel(Step step, const char *channel)
{
    // A word outside the channel table reads as a text, as a stored step's does.
    step.channel = channelFromWord(QString::fromUtf8(channel)).value_or(Channel::text);
    return step;
}

TEST(TodayQueue, WordsTitlesAndSymbols)
{
    // The fixed size makes a queue added to or dropped from the list fail here, since the round
    // trip below only covers queues that are listed.
    EXPECT_EQ(allTodayQueues().size(), 4);
    for (const TodayQueue queue : allTodayQueues())
        EXPECT_EQ(todayQueueFromWord(toWord(queue)), queue);
    // Words are matched with their case, so a capital letter gives no queue instead of a near
    // match.
    EXPECT_FALSE(todayQueueFromWord(u"Urgent"));
    EXPECT_FALSE(todayQueueFromWord(u""));
    EXPECT_EQ(label(TodayQueue::urgent), "Needs you now");
    EXPECT_EQ(label(TodayQueue::ready), "Ready to approve");
    EXPECT_EQ(label(TodayQueue::waiting), "Waiting on you");
    EXPECT_EQ(label(TodayQueue::coming), "Coming up");
    EXPECT_EQ(symbol(TodayQueue::ready), "checkmark.seal");
}

TEST(RowStatus, TextTakesTheFirstRuleThatApplies)
{
    Step blocked = withChannel(draft("D1", "J"), "text");
    // No step in the list has this id. A dependency that cannot be found keeps the draft blocked,
    // which is why the e-mail behind it decides the row.
    blocked.dependsOn = {"missing"};
    const Step watching = wait("W1", "J", at(3600));
    using Case = CorvickTest::JobCase<QString>;
    // Each row gives a job, the steps in the list and the expected words. The minute rows fix both
    // ends of the range: 30 seconds and a future message are raised to 1 min, 119 * 60 + 59 = 7199
    // seconds is cut down to 119 min, and 7200 seconds changes the wording to "Needs you now".
    const Case cases[] = {
        {"done job watching a reply falls through to the later rules",
         job("J", LoopState::done),
         {watching},
         "Needs a reply"},
        {"open job watching a reply", job("J"), {watching}, WaitPolicy::statusLine(watching, kNow, kUTC)},
        {"the first ready draft that is not blocked decides",
         job("J"),
         {blocked, withChannel(draft("D2", "J"), "email")},
         "Email ready"},
        {"a draft of a done job",
         job("J", LoopState::done),
         {withChannel(draft("D2", "J"), "slack")},
         "Slack reply ready"},
        {"basecamp", job("J"), {withChannel(draft("D2", "J"), "basecamp")}, "Basecamp reply ready"},
        {"text", job("J"), {withChannel(draft("D2", "J"), "text")}, "Text ready"},
        {"empty channel", job("J"), {withChannel(draft("D2", "J"), "")}, "Text ready"},
        {"a failed draft awaits approval", job("J"), {draft("D2", "J", "failed")}, "Text ready"},
        {"a sent draft does not", job("J"), {draft("D2", "J", "sent")}, "Needs a reply"},
        {"another job's draft does not", job("J"), {draft("D2", "K")}, "Needs a reply"},
        {"priority, 30 seconds", priority("J", 30), {}, "No reply · 1 min"},
        {"priority, in the future", priority("J", -600), {}, "No reply · 1 min"},
        {"priority, 119:59", priority("J", 119 * 60 + 59), {}, "No reply · 119 min"},
        {"priority, two hours", priority("J", 120 * 60), {}, "Needs you now"},
        {"priority calendar job",
         job("J",
             [](Loop &l) {
                 // The calendar source has to win over priority here, or a meeting would be
                 // reported as a message without a reply.
                 l.urgency = Urgency::priority;
                 l.source = Source::calendar;
             }),
         {},
         "On your calendar"},
        {"priority calendar job with an action",
         job("J",
             [](Loop &l) {
                 l.urgency = Urgency::priority;
                 l.source = Source::calendar;
                 // The only difference from the row above, which shows that a job's own action is
                 // preferred to the general calendar words.
                 l.action = "Bring keys";
             }),
         {},
         "Bring keys"},
        {"working calendar job",
         job("J",
             [](Loop &l) {
                 // Working alone would read "Agent working…"; the calendar rule comes before it.
                 l.state = LoopState::working;
                 l.source = Source::calendar;
             }),
         {},
         "On your calendar"},
        {"sent", job("J", LoopState::sent), {}, "Waiting on them"},
        {"waiting on them", job("J", LoopState::waitingOnThem), {}, "Waiting on them"},
        {"needs input", job("J", LoopState::needsInput), {}, "Answer"},
        // A run that failed asks no question.
        {"a failed run",
         job("J",
             [](Loop &l) {
                 l.state = LoopState::needsInput;
                 // Without this the same state reads "Answer". The failure wording needs both
                 // needsInput and a failed agentState, and gives way once a question step exists
                 // for the job.
                 l.agentState = "failed";
             }),
         {},
         "Claude couldn't finish"},
        {"a failed Codex run",
         job("J",
             [](Loop &l) {
                 l.state = LoopState::needsInput;
                 l.agentState = "failed";
                 // The runner changes only the name in the sentence; with none set, the row above
                 // names Claude.
                 l.agentRunner = "codex";
             }),
         {},
         "Codex couldn't finish"},
        {"a failed run that left a question asks it", job("J", failedRun), {question("Q", "J")}, "Answer"},
        {"promised", job("J", LoopState::promised), {}, "You promised a follow-up"},
        {"working", job("J", LoopState::working), {}, "Agent working…"},
        {"an action", job("J", [](Loop &l) { l.action = "Call back"; }), {}, "Call back"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RowStatus::text(c.loop, StepsByLoop(c.steps), kNow, kUTC), c.expected) << c.what;

    // A draft whose send may have gone out is not called ready; another job's unsettled send is not
    // this row's.
    const QList<Step> sentMaybe = {draft("D2", "J", "failed")};
    // The last argument holds ids of steps whose send is unsettled. D2 is the job's own failed
    // draft, so the question replaces "Text ready"; the D9 in the next check matches none of its
    // steps and changes nothing.
    EXPECT_EQ(RowStatus::text(job("J"), StepsByLoop(sentMaybe), kNow, kUTC, {"D2"}), "Did it go out?");
    EXPECT_EQ(RowStatus::text(job("J"), StepsByLoop(sentMaybe), kNow, kUTC, {"D9"}), "Text ready");
}

class StepsByLoopOverAStore : public CorvickTest::TempDirTest
{
};

// Over a store the answers are the store's list as it stands, through the store's own index: no
// copy is kept, so an edit of one step changes the list in place instead of copying every step.
TEST_F(StepsByLoopOverAStore, FollowsTheStoresListWithoutACopy)
{
    // Job A owns the first and third steps and B the one between them, so an answer for A must
    // skip a step and still keep the list's order.
    const QList<Step> taken = {draft("D1", "A"), draft("D2", "B"), draft("D3", "A")};
    const auto ids = [](const QList<Step> &steps) {
        QStringList list;
        for (const Step &step : steps)
            list.append(step.id);
        return list;
    };
    struct Case
    {
        const char *what;
        // Applied after the index object has been built, so a and b are what that existing object
        // must answer once the store has changed.
        std::function<void(Store &)> change;
        QStringList a;
        QStringList b;
    };
    const Case cases[] = {
        {"unchanged", [](Store &) {}, {"D1", "D3"}, {"D2"}},
        {"a step put ahead of the others",
         [](Store &store) {
             store.setSteps({draft("D0", "A"), draft("D1", "A"), draft("D2", "B"), draft("D3", "A")});
         },
         {"D0", "D1", "D3"},
         {"D2"}},
        {"a step appended", [](Store &store) { store.appendStep(draft("D4", "A")); }, {"D1", "D3", "D4"}, {"D2"}},
        {"a step moved to another job",
         [](Store &store) { store.editStep(0, [](Step &step) { step.loopID = QStringLiteral("B"); }); },
         {"D3"},
         {"D1", "D2"}},
        {"the steps gone", [](Store &store) { store.setSteps({}); }, {}, {}},
    };
    for (const Case &c : cases) {
        Store store(path());
        store.setSteps(taken);
        // Has to be built before the change below. Built afterwards, it would pass even if it had
        // copied the steps or indexed them only once.
        const StepsByLoop steps(store);
        c.change(store);
        EXPECT_EQ(ids(steps.of("A")), c.a) << c.what;
        EXPECT_EQ(ids(steps.of("B")), c.b) << c.what;
        // Looks up each step by id as well as by job: a stale index could still give the right
        // lists while find returned a step from an old position or with its old job.
        for (const Step &step : store.steps()) {
            ASSERT_TRUE(steps.find(step.id)) << c.what;
            EXPECT_EQ(steps.find(step.id)->loopID, step.loopID) << c.what;
        }
        // An id that is in none of the lists must give an empty result, also after positions have
        // shifted.
        EXPECT_FALSE(steps.find("D9")) << c.what;
    }

    Store store(path());
    // Copying through iterators gives the store storage that taken does not share. QList shares
    // its data between copies and detaches on a write, so passing taken itself would move the data
    // on the edit below for a reason that has nothing to do with StepsByLoop.
    store.setSteps(QList<Step>(taken.cbegin(), taken.cend())); // a list of the store's own
    // constData does not detach, so reading the address leaves the sharing as it is.
    const Step *before = store.steps().constData();
    const StepsByLoop steps(store);
    store.editStep(1, [](Step &step) { step.body = QStringLiteral("Edited"); });
    // The same address proves that nobody else held a reference to the list. If StepsByLoop kept a
    // QList copy, editing D2 would detach the store's list and move it.
    EXPECT_EQ(store.steps().constData(), before);
    EXPECT_EQ(steps.find("D2")->body, QStringLiteral("Edited"));
}

TEST(RowStatus, ToneLooksAtUrgencyThenDraftsThenState)
{
    // Blocked just as in the text test, but here the draft must still count: the row keeps the
    // agent colours even though its words would not call this draft ready.
    Step blocked = draft("D1", "J");
    blocked.dependsOn = {"missing"};
    using Tone = RowStatus::Tone;
    using Case = CorvickTest::JobCase<Tone>;
    // The expected pair is the ink name followed by the soft background name. Rows that satisfy
    // two rules fix the order: a priority job with a draft stays urgent, while a priority calendar
    // job is "soon" and not urgent.
    const Case cases[] = {
        {"urgent even with an e-mail ready",
         priority("J", 60),
         {withChannel(draft("D", "J"), "email")},
         {"urgent", "urgentSoft"}},
        {"a blocked draft still counts", job("J", LoopState::waitingOnThem), {blocked}, {"agentInk", "agentSoft"}},
        {"calendar", job("J", [](Loop &l) { l.source = Source::calendar; }), {}, {"soon", "soonSoft"}},
        {"priority calendar",
         job("J",
             [](Loop &l) {
                 l.source = Source::calendar;
                 l.urgency = Urgency::priority;
             }),
         {},
         {"soon", "soonSoft"}},
        {"promised", job("J", LoopState::promised), {}, {"soon", "soonSoft"}},
        {"sent", job("J", LoopState::sent), {}, {"ink2", "group"}},
        {"watching waits do not count", job("J"), {wait("W", "J", at(60))}, {"wait", "waitSoft"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RowStatus::tone(c.loop, StepsByLoop(c.steps)), c.expected) << c.what;
}

TEST(TodayView, WhenAtTheMinuteHourAndDayEdges)
{
    const QTimeZone newYork("America/New_York");
    struct Case
    {
        qint64 secondsAgo;
        QString expected;
    };
    // kNow is Wednesday 15:00 UTC, 10:00 in New York.
    for (const Case &c : {Case{0, "1m"}, Case{59, "1m"}, Case{-7200, "1m"}, Case{3599, "59m"}, Case{3600, "1h"},
                          Case{86399, "23h"}, Case{86400, "Tue"}, Case{25 * 3600, "Tue"}, Case{40 * 86400, "Fri"}}) {
        // Ages are rounded down with a floor of one minute: 59 seconds and a message two hours
        // ahead both give 1m, 3599 gives 59m and 86399 gives 23h. From 86400 on, the weekday is
        // shown. Forty days is five weeks and five days, so Wednesday goes back to Friday.
        const Loop loop = job("J", [&](Loop &l) { l.lastInboundAt = at(-c.secondsAgo); });
        EXPECT_EQ(TodayView::when(loop, kNow, kUTC), c.expected) << c.secondsAgo;
    }
    // The weekday is the owner's: 02:00 UTC Tuesday is Monday evening in New York.
    const Loop late = job("J", [](Loop &l) { l.lastInboundAt = QDateTime(QDate(2026, 3, 3), QTime(2, 0), kUTC); });
    // The message is 37 hours old, past the one-day limit, so a weekday is due. New York is five
    // hours behind UTC on this date, which makes 02:00 on Tuesday 21:00 on Monday.
    EXPECT_EQ(TodayView::when(late, kNow, newYork), "Mon");

    // Has both a start and a last message, so the test can tell which one is used: 20:30 UTC is
    // 15:30 in New York, shown as 3:30 PM.
    Loop meeting = job("M", [](Loop &l) {
        l.source = Source::calendar;
        l.startsAt = QDateTime(QDate(2026, 3, 5), QTime(20, 30), kUTC);
        l.lastInboundAt = at(-7200);
    });
    EXPECT_EQ(TodayView::when(meeting, kNow, newYork), "3:30 PM");
    // With no start time a calendar job falls back to the age of its last message, here 7200
    // seconds or 2h.
    meeting.startsAt.reset();
    EXPECT_EQ(TodayView::when(meeting, kNow, newYork), "2h");
}

TEST(TodayView, AvatarSymbolByFirstRule)
{
    struct Case
    {
        const char *what;
        std::function<void(Loop &)> edit;
        QString name;
        // No value means that no symbol replaces the person's avatar.
        std::optional<QString> symbol;
    };
    // Rows that meet two rules fix the order: calendar before needs input, and needs input before
    // the phone number. The last row has a letter stored as two UTF-16 units; looking at single
    // units would find no letter and take the contact for a bare number.
    const Case cases[] = {
        {"a person", [](Loop &) {}, "Ana Lopez", std::nullopt},
        {"calendar",
         [](Loop &l) {
             l.source = Source::calendar;
             // Set so that the calendar rule has something to win against; the name also becomes
             // "Meeting" in place of the contact.
             l.state = LoopState::needsInput;
         },
         "Meeting", "calendar"},
        {"needs input before the phone number",
         [](Loop &l) {
             l.state = LoopState::needsInput;
             l.contact = "+1 (555) 010-0100";
         },
         "+1 (555) 010-0100", "questionmark.circle"},
        {"a bare phone number", [](Loop &l) { l.contact = "+1 (555) 010-0100"; }, "+1 (555) 010-0100",
         "phone.arrow.down.left"},
        {"empty contact", [](Loop &l) { l.contact = ""; }, "", "phone.arrow.down.left"},
        {"a letter outside the basic plane", [](Loop &l) { l.contact = QString::fromUcs4(U"𐐀 42"); },
         QString::fromUcs4(U"𐐀 42"), std::nullopt},
    };
    for (const Case &c : cases) {
        const TodayView::AvatarLook look = TodayView::avatar(job("J", c.edit), 40);
        EXPECT_EQ(look.name, c.name) << c.what;
        EXPECT_EQ(look.symbol, c.symbol) << c.what;
        EXPECT_EQ(look.size, 40) << c.what;
    }
}

TEST(TodayView, LineTakesTheContactOut)
{
    struct Case
    {
        const char *what;
        Source source;
        QString contact;
        QString title;
        QString expected;
    };
    // The title loses " · contact" at its end and the contact with a comma or a blank at its
    // front, and what remains gets a capital. In "Ana, Ana is here" the comma form goes first,
    // then the blank form, leaving "is here". A title where nothing was removed keeps its small
    // first letter, as "ana, hello" does.
    const Case cases[] = {
        {"both ends", Source::imessage, "Front desk", "Front desk, can you come by Friday? · Front desk",
         "Can you come by Friday?"},
        {"a blank after the name", Source::mail, "Ana", "Ana asked about rent", "Asked about rent"},
        {"both prefixes in turn", Source::mail, "Ana", "Ana, Ana is here", "Is here"},
        {"case-sensitive", Source::mail, "Ana", "ana, hello", "ana, hello"},
        {"the first grapheme", Source::mail, "Ana", QString::fromUtf8("Ana, e\u0301tude"),
         QString::fromUtf8("E\u0301tude")},
        {"calendar keeps the front", Source::calendar, "Ana", "Ana, walkthrough · Ana", "Ana, walkthrough"},
        {"no contact in the title", Source::slack, "Ana", "Fix the sink", "Fix the sink"},
    };
    for (const Case &c : cases) {
        const Loop loop = job("J", [&](Loop &l) {
            l.source = c.source;
            l.contact = c.contact;
            l.title = c.title;
        });
        EXPECT_EQ(TodayView::line(loop), c.expected) << c.what;
    }
}

TEST(TodayView, SectionTotalsOfTilesAndLists)
{
    TodayDigest digest;
    for (const QString &key : TodayDigest::sectionOrder())
        digest.sections.insert(key, DigestSection());
    digest.sections[TodayDigest::readyKey].total = 7;
    // Deliberately different from the three scheduled jobs below, so a result of 1 or 3 tells
    // which source was counted.
    digest.sections[TodayDigest::comingKey].total = 1;
    digest.scheduled = {job("S1"), job("S2"), job("S3")};
    digest.emergencies = {job("E1")};
    using TodayView::sectionTotal;
    // Urgent is counted from the emergencies list; no section total was set for it.
    EXPECT_EQ(sectionTotal(TodayQueue::urgent, digest, false, std::nullopt), 1);
    EXPECT_EQ(sectionTotal(TodayQueue::ready, digest, true, std::nullopt), 7);
    EXPECT_EQ(sectionTotal(TodayQueue::waiting, digest, false, std::nullopt), 0);
    EXPECT_EQ(sectionTotal(TodayQueue::coming, digest, true, std::nullopt), 3);
    // With the third argument false and no filter the section total of 1 is used. The size of the
    // scheduled list, 3, applies when that argument is true or when the filter is this same queue,
    // but not for a filter on another queue.
    EXPECT_EQ(sectionTotal(TodayQueue::coming, digest, false, std::nullopt), 1);
    EXPECT_EQ(sectionTotal(TodayQueue::coming, digest, false, TodayQueue::coming), 3);
    EXPECT_EQ(sectionTotal(TodayQueue::coming, digest, false, TodayQueue::ready), 1);
    // A digest put together without sections counts 0.
    EXPECT_EQ(sectionTotal(TodayQueue::ready, TodayDigest(), false, std::nullopt), 0);
}

TEST(TodayView, ListTotalCountsTheJobsTheListShows)
{
    // One open job of each kind the list shows, one it does not show, a snoozed one and a done one.
    Inputs inputs;
    // Expected places: E is urgent, R ready, W waiting and C coming, while T and T2 wait on the
    // other side. N is done by state, D by status, and Z is snoozed for another ten minutes, so
    // these three add nothing.
    inputs.loops = {job("E", [](Loop &l) { l.urgency = Urgency::priority; }),
                    job("R"),
                    job("W"),
                    job("C",
                        [](Loop &l) {
                            l.state = LoopState::promised;
                            l.dueAt = at(7200);
                        }),
                    job("T", LoopState::waitingOnThem),
                    job("T2", LoopState::sent),
                    job("N", LoopState::done),
                    job("Z", [](Loop &l) { l.snoozedUntil = at(600); }),
                    job("D", [](Loop &l) { l.status = Loop::Status::done; })};
    // S is what makes R ready. S2 gives the urgent job a draft as well, yet the ready count must
    // stay 1: a job belongs to one queue, and urgent goes before ready.
    inputs.steps = {draft("S", "R"), draft("S2", "E")};
    inputs.limit = TodayBuilder::screenLimit;
    const TodayDigest digest = inputs.build();
    struct Case
    {
        std::optional<TodayQueue> filter;
        qint64 expected;
    };
    const Case cases[] = {
        // E, R, W, C and both waiting on them: what "Everything open" lists, each once.
        {std::nullopt, 6},        {TodayQueue::urgent, 1}, {TodayQueue::ready, 1},
        {TodayQueue::waiting, 1}, {TodayQueue::coming, 1},
    };
    // The -1 in the failure message stands for the row without a filter.
    for (const Case &c : cases)
        EXPECT_EQ(TodayView::listTotal(digest, c.filter), c.expected) << (c.filter ? int(*c.filter) : -1);
    EXPECT_EQ(TodayView::listTotal(TodayDigest(), std::nullopt), 0);
}

TEST(TodayView, DraftsToReview)
{
    // Zero gives an empty text instead of "0 drafts to review".
    EXPECT_EQ(TodayView::draftsToReview(0), QString());
    EXPECT_EQ(TodayView::draftsToReview(1), "1 draft to review");
    EXPECT_EQ(TodayView::draftsToReview(3), "3 drafts to review");
}

TEST(TodayView, ScheduleLineTakesTheFirstHoldingScheduledSendOfTheJob)
{
    const Loop loop = job("J");
    // A and C belong to the job under test and B to another one, so a held send for B must not be
    // reported here.
    const QList<Step> steps = {draft("A", "J"), draft("B", "K"), draft("C", "J")};
    const QDateTime thursday = at(86400); // Thursday 15:00 UTC
    using K = HeldSend::Kind;
    using S = HeldSend::State;
    struct Case
    {
        const char *what;
        QList<HeldSend> held;
        std::optional<QString> expected;
    };
    // A held send counts when it is of the scheduled kind, is still holding, and points to a step
    // of this job. In the last row H1 wins although H2 goes out sooner and its step A stands
    // before C: the order of the held sends decides, not the time or the step order.
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"an undo hold", {held("H", "A", K::undoHold, S::holding, thursday)}, std::nullopt},
        {"no kind is an undo hold", {held("H", "A", std::nullopt, S::holding, thursday)}, std::nullopt},
        {"no longer holding", {held("H", "A", K::scheduled, S::sent, thursday)}, std::nullopt},
        {"a missing step", {held("H", "Z", K::scheduled, S::holding, thursday)}, std::nullopt},
        {"another job's step", {held("H", "B", K::scheduled, S::holding, thursday)}, std::nullopt},
        {"the first in held-send order",
         {held("H1", "C", K::scheduled, S::holding, thursday), held("H2", "A", K::scheduled, S::holding, at(60))},
         "Your text to Ana · Thu 3:00 PM"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TodayView::scheduleLine(loop, StepsByLoop(steps), c.held, kUTC), c.expected) << c.what;
    // "text" whatever the channel.
    QList<Step> email = steps;
    // Writing to the copy detaches it, so the const list used above keeps its channels.
    email[0].channel = Channel::email;
    EXPECT_EQ(
        TodayView::scheduleLine(loop, StepsByLoop(email), {held("H", "A", K::scheduled, S::holding, thursday)}, kUTC),
        "Your text to Ana · Thu 3:00 PM");
}

TEST(TodayView, TileLines)
{
    const TodayDigest empty;
    const StepsByLoop none;
    for (const auto &[queue, expected] :
         {std::pair{TodayQueue::urgent, "Nothing on fire"}, std::pair{TodayQueue::ready, "All clear"},
          std::pair{TodayQueue::waiting, "All clear"},
          std::pair{TodayQueue::coming, "Nothing scheduled in the next 7 days"}})
        EXPECT_EQ(TodayView::tileLine(queue, {}, empty, none, kNow, kUTC), QString::fromUtf8(expected));

    const Loop urgent = job("U", [](Loop &l) {
        l.contact = "Bo";
        l.title = "Bo, the pipe burst";
        l.lastInboundAt = at(-600);
    });
    // Joins the title without its contact to the age of the last message: 600 seconds is 10m.
    EXPECT_EQ(TodayView::tileLine(TodayQueue::urgent, {urgent}, empty, none, kNow, kUTC), "The pipe burst · 10m");

    // Drafts of the listed jobs only; every channel but email, slack and basecamp is a text.
    const QList<Step> drafts = {withChannel(draft("1", "A"), "text"),          withChannel(draft("2", "A"), "imessage"),
                                withChannel(draft("3", "B"), "quo"),           withChannel(draft("4", "B"), ""),
                                withChannel(draft("5", "B"), "Slack"),         withChannel(draft("6", "B"), "email"),
                                withChannel(draft("7", "B"), "slack"),         withChannel(draft("8", "C"), "basecamp"),
                                withChannel(draft("9", "A", "sent"), "email"), wait("10", "A", at(60))};
    const StepsByLoop index(drafts);
    // Steps 1 to 5 read as texts: two for A and three for B, among them the empty word and the
    // capitalised "Slack", which is not a known channel word. Step 6 is the e-mail and step 7 the
    // real slack draft. The sent e-mail and the wait of A are left out, as is C's draft.
    EXPECT_EQ(TodayView::tileLine(TodayQueue::ready, {job("A"), job("B")}, empty, index, kNow, kUTC),
              "5 texts, 1 email, Slack");
    // Listing a job twice must not double its drafts: A has two that count, not four.
    EXPECT_EQ(TodayView::tileLine(TodayQueue::ready, {job("A"), job("A")}, empty, index, kNow, kUTC), "2 texts");
    EXPECT_EQ(TodayView::tileLine(TodayQueue::ready, {job("C")}, empty, index, kNow, kUTC), "Basecamp");
    const StepsByLoop one({withChannel(draft("1", "A"), "text"), withChannel(draft("2", "A"), "email"),
                           withChannel(draft("3", "A"), "email")});
    EXPECT_EQ(TodayView::tileLine(TodayQueue::ready, {job("A")}, empty, one, kNow, kUTC), "1 text, 2 emails");
    // An empty text, not "All clear": that wording is for a queue with no jobs, and here one is
    // listed without any draft.
    EXPECT_EQ(TodayView::tileLine(TodayQueue::ready, {job("Z")}, empty, one, kNow, kUTC), "");

    // The earliest last message, the first listed on a tie; a calendar job reads "Meeting".
    const Loop older = job("O", [](Loop &l) {
        l.contact = "Cy";
        l.lastInboundAt = at(-3 * 3600);
    });
    const Loop tie = job("T", [](Loop &l) {
        l.contact = "Di";
        l.lastInboundAt = at(-3 * 3600);
    });
    const Loop meeting = job("M", [](Loop &l) {
        l.source = Source::calendar;
        l.lastInboundAt = at(-5 * 3600);
    });
    // O and T are both three hours old, so the first listed, Cy, is named. N stands ahead of them
    // but does not win, since position only breaks a tie.
    EXPECT_EQ(TodayView::tileLine(TodayQueue::waiting, {job("N"), older, tie}, empty, none, kNow, kUTC),
              "Oldest: Cy, 3h");
    // Five hours beats three although the meeting is listed last, and "Meeting" takes the place of
    // its contact.
    EXPECT_EQ(TodayView::tileLine(TodayQueue::waiting, {older, meeting}, empty, none, kNow, kUTC),
              "Oldest: Meeting, 5h");
}

TEST(TodayView, ComingTileLineFollowsTheDigest)
{
    Inputs inputs;
    inputs.loops = {job("D", [](Loop &l) {
        l.title = "Pay the plumber";
        l.dueAt = QDateTime(QDate(2026, 3, 5), QTime(15, 0), kUTC);
    })};
    const TodayDigest digest = inputs.build();
    // Must stop the test on failure, because first() below needs a non-empty list.
    ASSERT_EQ(ids(digest.scheduled), QStringList{"D"});
    // Kept in a variable because first refers into it.
    const QList<Loop> jobs = TodayView::tileJobs(TodayQueue::coming, digest);
    const Loop &first = jobs.first();
    const QDateTime when = digest.comingAt.value("D");
    // The expected line is put together with the same ComingUp calls, so this checks that the tile
    // passes on the digest's time for the job, not how the phrase is worded.
    EXPECT_EQ(TodayView::tileLine(TodayQueue::coming, jobs, digest, StepsByLoop(), kNow, kUTC),
              "Pay the plumber" +
                  ComingUp::phrase(when, ComingUp::isDateOnly(first, when, std::nullopt, false), kNow, kUTC));
    // Checks what the comparison above cannot: nothing is added between title and phrase there, so
    // the phrase has to bring its own leading blank.
    EXPECT_TRUE(TodayView::tileLine(TodayQueue::coming, jobs, digest, StepsByLoop(), kNow, kUTC)
                    .startsWith("Pay the plumber "));
}

TEST(TodayView, GreetingByTheOwnersHour)
{
    const QTimeZone berlin("Europe/Berlin"); // UTC+1 in March
    struct Case
    {
        QTime localTime;
        QString name;
        QString expected;
    };
    // The hours change at 12:00 and 17:00, each limit already belonging to the later greeting, and
    // midnight counts as morning. Only the first word of the name is used, with leading blanks
    // skipped; a name that is empty or all blanks drops the comma too.
    const Case cases[] = {
        {QTime(0, 0), "Ana Lopez", "Good morning, Ana"},
        {QTime(11, 59), "Ana Lopez", "Good morning, Ana"},
        {QTime(12, 0), "Ana Lopez", "Good afternoon, Ana"},
        {QTime(16, 59), "Ana", "Good afternoon, Ana"},
        {QTime(17, 0), "  Ana  Lopez", "Good evening, Ana"},
        {QTime(23, 59), "", "Good evening"},
        {QTime(9, 0), "   ", "Good morning"},
    };
    for (const Case &c : cases) {
        const QDateTime now(QDate(2026, 3, 4), c.localTime, berlin);
        // Passed as UTC so that the function has to convert it. Midnight in Berlin is 23:00 UTC
        // the day before, and reading the hour unconverted would give "Good evening".
        EXPECT_EQ(TodayView::greeting(now.toUTC(), berlin, c.name), c.expected) << c.localTime.toString().toStdString();
    }
    // 23:30 UTC is 00:30 in Berlin, so both the weekday and the day move on by one.
    EXPECT_EQ(TodayView::dateText(QDateTime(QDate(2026, 3, 4), QTime(23, 30), kUTC), berlin), "Thursday, March 5");
}

TEST(TodayView, StaleSourcesHaveNoErrorAndNoRecentSuccess)
{
    // An empty successAgo means the source has never been read successfully, which is different
    // from a success 0 seconds ago.
    auto source = [](const QString &id, std::optional<qint64> successAgo, bool error) {
        SourceFreshness row;
        row.id = id;
        if (successAgo)
            row.lastSuccessAt = at(-*successAgo);
        if (error)
            row.lastError = "locked";
        return row;
    };
    // Mail never succeeded and calendar did so 31 minutes ago, so both are listed, in the order
    // given. A success 29 minutes ago is recent enough. Quo never succeeded either, but its error
    // keeps it out of these lines.
    EXPECT_EQ(TodayView::staleSourceLines({source("mail", std::nullopt, false), source("imessage", 29 * 60, false),
                                           source("calendar", 31 * 60, false), source("quo", std::nullopt, true)},
                                          kNow),
              (QStringList{"Mail · waiting for a fresh check", "Calendar · waiting for a fresh check"}));
}

TEST(TodayView, ScanBriefingCountsProvisionalPeopleAndProjects)
{
    auto observation = [](Observation::Kind kind, Observation::Status status) {
        Observation o;
        o.kind = kind;
        o.status = status;
        return o;
    };
    using K = Observation::Kind;
    using S = Observation::Status;
    // Four of the six count: three provisional people and one provisional project. The accepted
    // person has the wrong status and the place the wrong kind.
    const QList<Observation> found = {observation(K::person, S::provisional), observation(K::person, S::provisional),
                                      observation(K::person, S::provisional), observation(K::project, S::provisional),
                                      observation(K::person, S::accepted),    observation(K::place, S::provisional)};
    EXPECT_EQ(TodayView::scanBriefing(found), "Found 3 people and 1 project. Review.");
    // A zero is still spelled out, with the plural, as long as the other kind has something to
    // review.
    EXPECT_EQ(TodayView::scanBriefing({observation(K::person, S::provisional)}),
              "Found 1 person and 0 projects. Review.");

    ScanState finished;
    finished.finishedAt = kNow;
    EXPECT_TRUE(TodayView::showsScanBriefing(finished, found));
    EXPECT_FALSE(TodayView::showsScanBriefing(ScanState(), found)); // still running
    EXPECT_FALSE(TodayView::showsScanBriefing(std::nullopt, found));
    // The scan is finished, but accepted, rejected and edited observations leave nothing
    // provisional, so there is nothing to review and no briefing.
    EXPECT_FALSE(TodayView::showsScanBriefing(finished, {observation(K::person, S::accepted),
                                                         observation(K::project, S::rejected),
                                                         observation(K::person, S::edited)}));
}

} // namespace
} // namespace TodayViewRulesTestsFile
