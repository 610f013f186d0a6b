// The digest's coming-up stage: candidates, the two linking passes between jobs found in messages
// and calendar jobs, the nudges kept or dropped, and the scheduled list.
#include "PresentersTestSupport.hpp"

#include <gtest/gtest.h>

namespace TodayComingTestsFile {
namespace {

using namespace PresentersTest;

using Kind = HeldSend::Kind;
using State = HeldSend::State;

// A job from a text about the event at `start`, and the calendar job of an event at `eventStart`.
Loop textJob(const QString &id, qint64 start, LoopState state = LoopState::waitingOnThem)
{
    return job(id, [&](Loop &l) {
        l.state = state;
        l.contact = QStringLiteral("Dana Reyes");
        l.title = QStringLiteral("Roof visit");
        l.startsAt = at(start);
    });
}

Loop calendarJob(const QString &id, qint64 start, const QString &title = QStringLiteral("Roof check with Dana"))
{
    return job(id, [&](Loop &l) {
        l.source = Source::calendar;
        l.state = LoopState::waitingOnThem;
        l.title = title;
        l.startsAt = at(start);
    });
}

TEST(TodayComing, FirstPassLinksATextJobToItsCalendarEvent)
{
    Inputs inputs;
    inputs.loops = {textJob("M", 3600 + 600), calendarJob("E", 3600)};
    // The text job's nudge comes first; it keeps its nudge entry though its time becomes the event's.
    inputs.steps = {wait("W", "M", at(1800))};
    const TodayDigest digest = inputs.build();
    EXPECT_EQ(digest.comingLinks, (QMap<QString, QString>{{"M", "E"}}));
    EXPECT_EQ(ids(digest.coming()), QStringList({"M"}));
    EXPECT_EQ(ids(digest.scheduled), QStringList({"M"}));
    EXPECT_EQ(digest.comingAt.value("M"), at(3600));
    EXPECT_EQ(digest.nudges.value("M").id, "W");
    EXPECT_EQ(placeOf(digest, "E"), "");
}

TEST(TodayComing, ClosestPairsWinAndEachJobLinksOnce)
{
    struct Case
    {
        const char *what;
        QList<Loop> loops;
        QMap<QString, QString> links;
        QStringList coming;
    };
    const Case cases[] = {
        {"two texts for one event: the closer one links",
         {textJob("M1", 3600 + 900), textJob("M2", 3600 - 300), calendarJob("E", 3600)},
         {{"M2", "E"}},
         {"M2", "M1"}},
        {"two texts at equal distance: the smaller id links",
         {textJob("Mb", 3600 + 300), textJob("Ma", 3600 - 300), calendarJob("E", 3600)},
         {{"Ma", "E"}},
         {"Ma", "Mb"}},
        {"one text for two events: the closer one links, the other stays",
         {textJob("M", 3600), calendarJob("E1", 3600 + 1200), calendarJob("E2", 3600 - 600)},
         {{"M", "E2"}},
         {"M", "E1"}},
    };
    for (const Case &c : cases) {
        Inputs inputs;
        inputs.loops = c.loops;
        const TodayDigest digest = inputs.build();
        EXPECT_EQ(digest.comingLinks, c.links) << c.what;
        EXPECT_EQ(ids(digest.coming()), c.coming) << c.what;
    }
}

TEST(TodayComing, SecondPassKeepsAnEarlierNudge)
{
    struct Case
    {
        const char *what;
        qint64 eventStart;
        qint64 expectedTime;
        bool nudgeKept;
    };
    const Case cases[] = {
        {"nudge at +1 h, event at +2 h: linked, keeps its nudge", 7200, 3600, true},
        // The event is under way (started 30 minutes ago); the job takes the event's start.
        {"nudge at +1 h, event started before: linked, takes the start", -1800, -1800, false},
    };
    for (const Case &c : cases) {
        Inputs inputs;
        // Needs you, so waiting, hence no candidate: only the second pass can link it.
        Loop message = textJob("M", c.eventStart + 600, LoopState::needsYou);
        message.startsAt = at(c.eventStart - 600);
        Loop event = calendarJob("E", c.eventStart);
        event.endsAt = at(c.eventStart + 3600);
        inputs.loops = {message, event};
        inputs.steps = {wait("W", "M", at(3600))};
        const TodayDigest digest = inputs.build();
        EXPECT_EQ(digest.comingLinks, (QMap<QString, QString>{{"M", "E"}})) << c.what;
        EXPECT_EQ(digest.comingAt.value("M"), at(c.expectedTime)) << c.what;
        EXPECT_EQ(digest.nudges.contains("M"), c.nudgeKept) << c.what;
        // The event stays in its section but leaves the scheduled list.
        EXPECT_EQ(placeOf(digest, "E"), "coming") << c.what;
        EXPECT_EQ(placeOf(digest, "M"), "waiting") << c.what;
        EXPECT_EQ(ids(digest.scheduled), QStringList({"M"})) << c.what;
    }
}

TEST(TodayComing, SecondPassEventIsNotShownAsComing)
{
    // A calendar job that is ready is no candidate; once attached in the second pass it leaves
    // the scheduled list and stays ready.
    Inputs inputs;
    Loop message = textJob("M", 3600, LoopState::needsYou);
    Loop event = calendarJob("E", 3600);
    inputs.loops = {message, event};
    inputs.steps = {draft("S", "E")};
    const TodayDigest digest = inputs.build();
    EXPECT_EQ(digest.comingLinks, (QMap<QString, QString>{{"M", "E"}}));
    EXPECT_EQ(placeOf(digest, "E"), "ready");
    EXPECT_EQ(ids(digest.scheduled), QStringList({"M"}));
}

TEST(TodayComing, ScheduledListAndTimes)
{
    Inputs inputs;
    inputs.loops = {job("Ready", LoopState::sent),
                    job("Far", [](Loop &l) { l.dueAt = at(5 * 86400); }),
                    job("Urgent",
                        [](Loop &l) {
                            l.urgency = Urgency::priority;
                            l.dueAt = at(600);
                        }),
                    job("Quiet", LoopState::waitingOnThem),
                    textJob("Soon", 1200),
                    job("Snoozed", [](Loop &l) {
                        l.snoozedUntil = at(60);
                        l.dueAt = at(300);
                    })};
    // Ready's one draft is booked for a scheduled send in two hours; a second draft keeps it ready.
    inputs.steps = {draft("S1", "Ready"), draft("S2", "Ready")};
    inputs.held = {held("H", "S1", Kind::scheduled, State::holding, at(7200)),
                   held("Later", "S1", Kind::scheduled, State::holding, at(9000))};
    const TodayDigest digest = inputs.build();
    EXPECT_EQ(placeOf(digest, "Ready"), "ready");
    EXPECT_EQ(ids(digest.coming()), QStringList({"Soon"}));
    EXPECT_EQ(ids(digest.scheduled), QStringList({"Urgent", "Soon", "Ready", "Far"}));
    EXPECT_EQ(digest.comingAt.value("Ready"), at(7200));
    EXPECT_EQ(TodayBuilder::scheduledAt(inputs.loops[0], inputs.steps, inputs.held), at(7200));
    EXPECT_FALSE(digest.comingAt.contains("Snoozed"));
    EXPECT_FALSE(digest.comingAt.contains("Quiet"));
}

TEST(TodayComing, PlaceAddressLinksAnEvent)
{
    Inputs inputs;
    Loop message = textJob("M", 3600);
    message.contact = QStringLiteral("Xu");
    message.title = QStringLiteral("Leak");
    message.placeID = QStringLiteral("P2");
    Loop event = calendarJob("E", 3600, QStringLiteral("Plumber"));
    event.transcript = QStringLiteral("Address: 14 Elm Road");
    inputs.loops = {message, event};
    Project first;
    first.places = {Place{std::nullopt, "P1", "9 Birch Lane", {}}};
    Project second;
    second.places = {Place{std::nullopt, "P2", "14 Elm Road", {}}, Place{std::nullopt, "P2", "Elsewhere", {}}};
    inputs.projects.projects = {first, second};
    EXPECT_EQ(inputs.build().comingLinks, (QMap<QString, QString>{{"M", "E"}}));
    inputs.loops[0].placeID.reset();
    EXPECT_TRUE(inputs.build().comingLinks.isEmpty());
}

TEST(TodayComing, NudgeStepIsTheWaitAtTheComingTime)
{
    Inputs inputs;
    inputs.loops = {job("M", LoopState::waitingOnThem)};
    inputs.steps = {wait("W1", "M", at(7200)), wait("W2", "M", at(3600)), wait("W3", "M", at(3600))};
    const TodayDigest digest = inputs.build();
    EXPECT_EQ(digest.comingAt.value("M"), at(3600));
    EXPECT_EQ(digest.nudges.value("M").id, "W2");
    EXPECT_EQ(TodayBuilder::deadline(inputs.loops[0], inputs.steps), at(3600));
}

} // namespace
} // namespace TodayComingTestsFile
