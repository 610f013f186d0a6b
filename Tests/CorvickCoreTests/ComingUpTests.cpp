// Coming-up timing and wording: the coming-up time, the same-event test, and the texts of a
// coming row, with calendar days in the owner's zone.
#include "CorvickCore/Presenters/ComingUp.hpp"

#include "PresentersTestSupport.hpp"

#include <gtest/gtest.h>

namespace ComingUpTestsFile {
namespace {

using namespace PresentersTest;

const QTimeZone kNewYork("America/New_York");

QDateTime newYork(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), kNewYork).toUTC();
}

TEST(ComingUp, ComingAt)
{
    struct Case
    {
        const char *what;
        Loop job;
        QList<Step> steps;
        std::optional<QDateTime> expected;
    };
    const Case cases[] = {
        {"an event under way comes up now",
         job("J",
             [](Loop &l) {
                 l.startsAt = at(-1200);
                 l.endsAt = at(2400);
             }),
         {},
         kNow},
        {"an event that ended gives way to the due time",
         job("J",
             [](Loop &l) {
                 l.startsAt = at(-3600);
                 l.endsAt = at(-60);
                 l.dueAt = at(7200);
             }),
         {},
         at(7200)},
        {"an event that ended, without anything else",
         job("J", [](Loop &l) { l.startsAt = at(-3600); }),
         {},
         std::nullopt},
        {"a date-only event from midnight today lasts all day",
         job("J",
             [](Loop &l) {
                 l.startsAt = QDateTime(kNow.date(), QTime(0, 0), kUTC);
                 l.whenDateOnly = true;
             }),
         {},
         kNow},
        {"due exactly a week ahead", job("J", [](Loop &l) { l.dueAt = at(604800); }), {}, at(604800)},
        {"due a week and a second ahead", job("J", [](Loop &l) { l.dueAt = at(604801); }), {}, std::nullopt},
        {"due exactly now", job("J", [](Loop &l) { l.dueAt = kNow; }), {}, kNow},
        {"the earliest candidate wins",
         job("J",
             [](Loop &l) {
                 l.startsAt = at(9000);
                 l.dueAt = at(8000);
             }),
         {wait("W", "J", at(7000))},
         at(7000)},
        {"a nudge in the past is never the time",
         job("J", [](Loop &l) { l.dueAt = at(8000); }),
         {wait("W", "J", at(-60))},
         at(8000)},
        {"other jobs' waits, ended waits and other kinds are ignored",
         job("J"),
         {wait("W1", "K", at(100)), wait("W2", "J", at(200), "resolved"),
          [] {
              Step step = wait("W3", "J", at(300));
              step.kind = StepKind::question;
              return step;
          }(),
          [] {
              Step step = wait("W4", "J", at(400));
              step.wait.reset();
              return step;
          }()},
         std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ComingUp::comingAt(c.job, c.steps, kNow, kUTC), c.expected) << c.what;
}

TEST(ComingUp, DateOnlyDayEndsAtTheOwnersMidnightAcrossDaylightSaving)
{
    // 8 March 2026 has 23 hours in New York; its date-only event is over at local midnight, one
    // hour before a 24-hour day would end.
    const Loop event = job("J", [](Loop &l) {
        l.startsAt = newYork(3, 8, 0);
        l.whenDateOnly = true;
    });
    EXPECT_EQ(ComingUp::comingAt(event, QList<Step>(), newYork(3, 8, 23, 30), kNewYork), newYork(3, 8, 23, 30));
    EXPECT_EQ(ComingUp::comingAt(event, QList<Step>(), newYork(3, 9, 0, 30), kNewYork), std::nullopt);
}

TEST(ComingUp, SameEvent)
{
    const auto message = [](qint64 start, auto edit) {
        return job("M", [&](Loop &l) {
            l.startsAt = at(start);
            l.contact = QStringLiteral("Xu");
            l.handle = QStringLiteral("+15550100");
            l.title = QStringLiteral("Visit");
            edit(l);
        });
    };
    const auto calendar = [](const QString &title, const QString &transcript = {}) {
        return job("E", [&](Loop &l) {
            l.source = Source::calendar;
            l.startsAt = kNow;
            l.title = title;
            if (!transcript.isEmpty())
                l.transcript = transcript;
        });
    };
    const auto none = [](Loop &) {};
    struct Case
    {
        const char *what;
        Loop message, calendar;
        std::optional<QString> place;
        bool expected;
    };
    const Case cases[] = {
        {"starts 1800 s apart, the contact named",
         message(1800, [](Loop &l) { l.contact = QStringLiteral("Dana Reyes"); }), calendar("Call Dana Reyes"),
         std::nullopt, true},
        {"starts 1801 s apart, whatever the texts",
         message(-1801, [](Loop &l) { l.contact = QStringLiteral("Dana Reyes"); }), calendar("Call Dana Reyes"),
         std::nullopt, false},
        {"no start on the message job", job("M", [](Loop &l) { l.title = QStringLiteral("Roof inspection"); }),
         calendar("Roof inspection"), std::nullopt, false},
        {"a two-character contact never matches", message(0, none), calendar("Xu visit"), std::nullopt, false},
        {"a three-character name in any case", message(0, [](Loop &l) { l.contact = QStringLiteral("Ana"); }),
         calendar("Meet ANA"), std::nullopt, true},
        {"a name the event does not hold", message(0, [](Loop &l) { l.contact = QStringLiteral("Dan Brown"); }),
         calendar("Dentist"), std::nullopt, false},
        {"the short name inside a longer word matches",
         message(0, [](Loop &l) { l.contact = QStringLiteral("Dan Brown"); }), calendar("Jordan's review"),
         std::nullopt, true},
        {"the handle in the transcript", message(0, none), calendar("Call", "dial +15550100 first"), std::nullopt,
         true},
        {"an active party's name",
         message(0,
                 [](Loop &l) {
                     LoopParty party;
                     party.name = QStringLiteral("Priya");
                     l.parties = QList<LoopParty>{party};
                 }),
         calendar("Priya walkthrough"), std::nullopt, true},
        {"a removed party's name does not count",
         message(0,
                 [](Loop &l) {
                     LoopParty party;
                     party.name = QStringLiteral("Priya");
                     party.removed = true;
                     l.parties = QList<LoopParty>{party};
                 }),
         calendar("Priya walkthrough"), std::nullopt, false},
        {"the place address in the transcript", message(0, none), calendar("Walkthrough", "At 12 Oak St, unit 4"),
         QStringLiteral("12 oak st"), true},
        {"an empty place address never matches", message(0, none), calendar("Walkthrough", "At 12 Oak St"),
         QStringLiteral(""), false},
        {"titles sharing roof, inspection and oak",
         message(0, [](Loop &l) { l.title = QStringLiteral("Roof inspection at Oak St"); }),
         calendar("Oak roof inspection"), std::nullopt, true},
        {"stop words do not count but meeting and crew do",
         message(0, [](Loop &l) { l.title = QStringLiteral("Meeting with the crew"); }), calendar("Crew meeting"),
         std::nullopt, true},
        {"one shared word is not enough", message(0, [](Loop &l) { l.title = QStringLiteral("Lunch"); }),
         calendar("Lunch"), std::nullopt, false},
        {"the transcript's words are not compared",
         message(0, [](Loop &l) { l.title = QStringLiteral("Boiler service"); }), calendar("Visit", "boiler service"),
         std::nullopt, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ComingUp::sameEvent(c.message, c.calendar, c.place), c.expected) << c.what;
}

TEST(ComingUp, Words)
{
    const QString decomposed = QStringLiteral("Cafe\u0301 re\u0301sume\u0301");
    EXPECT_EQ(ComingUp::words(decomposed),
              QSet<QString>({QStringLiteral("caf\u00E9"), QStringLiteral("r\u00E9sum\u00E9")}));
    EXPECT_EQ(ComingUp::words("Unit4B roof-roof, THE Fix2go for you"), QSet<QString>({"unit", "roof", "fix", "you"}));
    EXPECT_EQ(ComingUp::words("ab 12345 \U0001F600"), QSet<QString>());
}

TEST(ComingUp, IsDateOnly)
{
    const Loop dateOnly = job("J", [](Loop &l) { l.whenDateOnly = true; });
    const Step nudge = wait("W", "J", at(3600));
    EXPECT_TRUE(ComingUp::isDateOnly(dateOnly, at(7200), std::nullopt, false));
    EXPECT_TRUE(ComingUp::isDateOnly(dateOnly, at(7200), nudge, false));
    EXPECT_FALSE(ComingUp::isDateOnly(dateOnly, at(3600), nudge, false));
    EXPECT_FALSE(ComingUp::isDateOnly(dateOnly, at(7200), std::nullopt, true));
    EXPECT_FALSE(ComingUp::isDateOnly(job("J"), at(7200), std::nullopt, false));
}

TEST(ComingUp, TimeAndPhrase)
{
    // Wednesday 4 March 2026, 15:00 in the zone of each case.
    struct Case
    {
        const char *what;
        QDateTime date;
        bool dateOnly;
        QDateTime now;
        QTimeZone zone;
        const char *time;
        const char *phrase;
    };
    const QDateTime nyNow = newYork(3, 4, 15);
    const Case cases[] = {
        {"date-only today", at(3600), true, kNow, kUTC, "Today", " today"},
        {"date-only tomorrow", at(86400), true, kNow, kUTC, "Tomorrow", " tomorrow"},
        {"date-only the day after", at(2 * 86400), true, kNow, kUTC, "Fri", " on Fri"},
        {"timed whole hour today", QDateTime(kNow.date(), QTime(17, 0), kUTC), false, kNow, kUTC, "5 PM", " at 5 PM"},
        {"timed 9:30 today", newYork(3, 4, 21, 30), false, nyNow, kNewYork, "9:30 PM", " at 9:30 PM"},
        {"timed tomorrow shows its weekday", newYork(3, 5, 9), false, nyNow, kNewYork, "Thu 9 AM", " at Thu 9 AM"},
        {"the owner's day, not UTC's", newYork(3, 4, 21), false, nyNow, kNewYork, "9 PM", " at 9 PM"},
        {"tomorrow across a 23-hour day", newYork(3, 9, 0, 30), true, newYork(3, 8, 1), kNewYork, "Tomorrow",
         " tomorrow"},
        {"just after midnight", QDateTime(QDate(2026, 3, 4), QTime(0, 5), kUTC), false, kNow, kUTC, "12:05 AM",
         " at 12:05 AM"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ComingUp::time(c.date, c.dateOnly, c.now, c.zone), c.time) << c.what;
        EXPECT_EQ(ComingUp::phrase(c.date, c.dateOnly, c.now, c.zone), c.phrase) << c.what;
    }
}

TEST(ComingUp, Title)
{
    EXPECT_EQ(ComingUp::title(job("J"), std::nullopt), "Job J");
    EXPECT_EQ(ComingUp::title(job("J"), wait("W", "J", at(60), "watching", "Dana Reyes")), "Nudge Dana if no reply");
    Step withoutRecord = wait("W", "J", at(60));
    withoutRecord.wait.reset();
    EXPECT_EQ(ComingUp::title(job("J"), withoutRecord), "Job J");
}

TEST(ComingUp, SourceLine)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    const QString open = QStringLiteral("\u201C");
    const QString close = QStringLiteral("\u201D");
    const Loop calendar = job("E", [](Loop &l) { l.source = Source::calendar; });
    const Step nudge = wait("W", "J", at(60));
    struct Case
    {
        const char *what;
        Loop job;
        std::optional<Loop> linked;
        std::optional<Step> nudge;
        QString expected;
    };
    const Case cases[] = {
        {"a scheduled task, even with a nudge from the calendar",
         job("J",
             [](Loop &l) {
                 l.scheduledTask = true;
                 l.source = Source::calendar;
             }),
         std::nullopt, nudge, "Scheduled task"},
        {"a nudge on a text", job("J"), std::nullopt, nudge, "From Ana's text"},
        {"a nudge on a mail", job("J", [](Loop &l) { l.source = Source::mail; }), std::nullopt, nudge,
         "From an email from Ana Lopez"},
        {"a nudge on a calendar job", job("J", [](Loop &l) { l.source = Source::calendar; }), std::nullopt, nudge,
         "From Ana's text"},
        {"a calendar job", job("J", [](Loop &l) { l.source = Source::calendar; }), std::nullopt, std::nullopt,
         "On your calendar"},
        {"a promise due today",
         job("J",
             [](Loop &l) {
                 l.whenKind = WhenKind::promise;
                 l.dueAt = at(3600);
             }),
         std::nullopt, std::nullopt, "You promised Ana" + dot + "today"},
        {"a promise due another day",
         job("J",
             [](Loop &l) {
                 l.whenKind = WhenKind::promise;
                 l.dueAt = at(2 * 86400);
             }),
         std::nullopt, std::nullopt, "You promised Ana" + dot + "Friday"},
        {"a promise without a due time, with its words",
         job("J",
             [](Loop &l) {
                 l.whenKind = WhenKind::promise;
                 l.whenEvidence = QStringLiteral("by the weekend");
             }),
         std::nullopt, std::nullopt, "You promised Ana" + dot + "by the weekend"},
        {"a promise with nothing after the dot", job("J", [](Loop &l) { l.whenKind = WhenKind::promise; }),
         std::nullopt, std::nullopt, "You promised Ana" + dot},
        {"a mail deadline",
         job("J",
             [](Loop &l) {
                 l.source = Source::mail;
                 l.whenKind = WhenKind::deadline;
                 l.dueAt = at(86400 * 6);
                 l.whenEvidence = QStringLiteral("by Tuesday");
             }),
         calendar, std::nullopt, "From an email from Ana Lopez" + dot + "due Mar 10"},
        {"a text with evidence", job("J", [](Loop &l) { l.whenEvidence = QStringLiteral("at 3"); }), std::nullopt,
         std::nullopt, "From Ana's text" + dot + open + "at 3" + close},
        {"a text linked to a calendar job, with evidence",
         job("J", [](Loop &l) { l.whenEvidence = QStringLiteral("at 3"); }), calendar, std::nullopt,
         "On your calendar" + dot + "from Ana's text" + dot + open + "at 3" + close},
        {"a mail linked to a calendar job", job("J", [](Loop &l) { l.source = Source::mail; }), calendar, std::nullopt,
         "On your calendar" + dot + "from an email from Ana Lopez"},
        {"a text without evidence", job("J"), std::nullopt, std::nullopt, "From Ana's text"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ComingUp::sourceLine(c.job, c.linked, c.nudge, kNow, kUTC), c.expected) << c.what;
}

} // namespace
} // namespace ComingUpTestsFile
