// Weekday arithmetic, job state transitions, the review test and calendar-born jobs.
#include "CorvickCore/Domain/Event.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Ledger/BusinessDays.hpp"
#include "CorvickCore/Ledger/CalendarLifecycle.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"

#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace LifecycleTestsFile {
namespace {

using namespace Corvick;

// The owner's zone decides the weekdays: build times from local wall-clock times.
QDateTime localTime(int day, int hour = 10)
{
    return QDateTime(QDate(2026, 2, day), QTime(hour, 0), QTimeZone::systemTimeZone()).toUTC();
}
const QDateTime kNow = localTime(5); // Thursday 5 February 2026, 10:00

Loop loopIn(LoopState state)
{
    Loop loop;
    loop.id = QStringLiteral("L1");
    loop.state = state;
    loop.status = state == LoopState::done ? Loop::Status::done : Loop::Status::open;
    return loop;
}

Step draft(QString id, QString loopID, QString status, StepKind kind = StepKind::draft)
{
    Step step;
    step.id = std::move(id);
    step.loopID = std::move(loopID);
    step.status = std::move(status);
    step.kind = kind;
    return step;
}

TEST(LoopLifecycle, TransitionsSetStatusAndReviewDates)
{
    Loop loop = loopIn(LoopState::needsYou);
    loop.dueAt = kNow.addDays(9);
    loop.snoozedUntil = kNow.addDays(1);

    LoopLifecycle::transition(loop, LoopState::waitingOnThem, kNow);
    EXPECT_EQ(loop.status, Loop::Status::open);
    EXPECT_EQ(loop.updatedAt, kNow);
    EXPECT_EQ(loop.nextCheckAt, localTime(10)); // Thursday -> Tuesday
    EXPECT_EQ(loop.snoozedUntil, kNow.addDays(1));

    LoopLifecycle::transition(loop, LoopState::waitingOnThem, localTime(6)); // again on Friday
    EXPECT_EQ(loop.nextCheckAt, localTime(11));

    LoopLifecycle::transition(loop, LoopState::done, kNow);
    EXPECT_EQ(loop.status, Loop::Status::done);
    EXPECT_FALSE(loop.nextCheckAt || loop.snoozedUntil);
    EXPECT_EQ(loop.dueAt, kNow.addDays(9));

    LoopLifecycle::transition(loop, LoopState::needsYou, kNow.addSecs(60));
    EXPECT_EQ(loop.status, Loop::Status::open);
    EXPECT_EQ(loop.updatedAt, kNow.addSecs(60));
    EXPECT_FALSE(loop.nextCheckAt || loop.snoozedUntil);
}

TEST(LoopLifecycle, DueForReview)
{
    Loop atCheck = loopIn(LoopState::working);
    atCheck.id = QStringLiteral("check");
    atCheck.nextCheckAt = kNow;
    Loop later = loopIn(LoopState::needsYou);
    later.id = QStringLiteral("later");
    later.dueAt = kNow.addSecs(1);
    Loop done = loopIn(LoopState::done);
    done.id = QStringLiteral("done");
    done.dueAt = kNow.addDays(-3);
    Loop snoozed = loopIn(LoopState::sent);
    snoozed.id = QStringLiteral("snoozed");
    snoozed.status = Loop::Status::done; // status is not looked at
    snoozed.snoozedUntil = kNow.addDays(-1);
    Loop undated = loopIn(LoopState::needsYou);
    undated.id = QStringLiteral("undated");

    QStringList due;
    for (const Loop &loop : LoopLifecycle::dueForReview({atCheck, later, done, snoozed, undated}, kNow))
        due.append(loop.id);
    EXPECT_EQ(due, (QStringList{QStringLiteral("check"), QStringLiteral("snoozed")}));
}

TEST(CalendarLifecycle, MovedEventMovesTheJobAndStalesUnsentDrafts)
{
    ManualClock clock(kNow);
    Loop loop = loopIn(LoopState::needsYou);
    loop.startsAt = kNow.addDays(1);
    loop.endsAt = kNow.addDays(1).addSecs(3600);
    Event event;
    event.start = *loop.startsAt;
    event.end = loop.endsAt->addSecs(1800); // only the end moved
    QList<Step> steps = {
        draft(QStringLiteral("a"), QStringLiteral("L1"), QStringLiteral("pending")),
        draft(QStringLiteral("b"), QStringLiteral("L1"), QStringLiteral("sent")),
        draft(QStringLiteral("c"), QStringLiteral("L1"), QStringLiteral("pending"), StepKind::question),
        draft(QStringLiteral("d"), QStringLiteral("L2"), QStringLiteral("pending"))};
    const QList<Step> before = steps;
    const Loop unchanged = loop;

    CalendarLifecycle::update(loop, event, steps, clock);
    EXPECT_EQ(loop.endsAt, unchanged.endsAt);
    EXPECT_EQ(loop.updatedAt, unchanged.updatedAt);
    for (qsizetype i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].status, before[i].status);

    event.start = kNow.addDays(2);
    CalendarLifecycle::update(loop, event, steps, clock);
    EXPECT_EQ(loop.startsAt, event.start);
    EXPECT_EQ(loop.endsAt, event.end);
    EXPECT_EQ(loop.dueAt, event.start);
    EXPECT_EQ(loop.updatedAt, kNow);
    QStringList statuses;
    for (const Step &step : steps)
        statuses.append(step.status);
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("stale"), QStringLiteral("sent"), QStringLiteral("pending"),
                                     QStringLiteral("pending")}));
}

TEST(CalendarLifecycle, ClosingReasons)
{
    const QDateTime windowEnd = kNow.addSecs(36 * 3600);
    auto calendarJob = [](LoopOrigin origin, std::optional<QDateTime> starts, std::optional<QDateTime> ends) {
        Loop loop = loopIn(LoopState::needsYou);
        loop.id = QStringLiteral("cal:42");
        loop.source = Source::calendar;
        loop.origin = origin;
        loop.startsAt = starts;
        loop.endsAt = ends;
        return loop;
    };
    const QSet<QString> listed = {QStringLiteral("cal:42")};
    const QSet<QString> empty;
    struct Case
    {
        const char *name;
        Loop loop;
        QSet<QString> ids;
        std::optional<QString> expected;
    };
    Loop triggered = calendarJob(LoopOrigin::calendar, kNow.addSecs(3600), std::nullopt);
    triggered.id = QStringLiteral("L9");
    triggered.triggers = {QStringLiteral("x"), QStringLiteral("cal:42")};
    Loop mail = calendarJob(LoopOrigin::message, std::nullopt, kNow.addSecs(-1));
    mail.source = Source::mail;
    Loop closed = calendarJob(LoopOrigin::calendar, std::nullopt, kNow.addSecs(-1));
    closed.state = LoopState::done;
    const Case cases[] = {
        {"ended, still listed", calendarJob(LoopOrigin::calendar, kNow.addSecs(-7200), kNow.addSecs(-1)), listed,
         QStringLiteral("Event ended")},
        {"removed", calendarJob(LoopOrigin::calendar, kNow.addSecs(3600), std::nullopt), empty,
         QStringLiteral("Removed from calendar")},
        {"legacy removed", calendarJob(LoopOrigin::legacy, kNow.addSecs(3600), std::nullopt), empty,
         QStringLiteral("Calendar occurrence changed or was removed")},
        {"listed by a trigger", triggered, listed, std::nullopt},
        {"started, not ended", calendarJob(LoopOrigin::calendar, kNow.addSecs(-60), kNow.addSecs(60)), empty,
         std::nullopt},
        {"after the window", calendarJob(LoopOrigin::calendar, windowEnd.addSecs(1), std::nullopt), empty,
         std::nullopt},
        {"at the window end", calendarJob(LoopOrigin::calendar, windowEnd, std::nullopt), empty,
         QStringLiteral("Removed from calendar")},
        {"not a calendar job", mail, empty, std::nullopt},
        {"already done", closed, empty, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CalendarLifecycle::closingReason(c.loop, c.ids, kNow, windowEnd), c.expected) << c.name;
}

QDateTime local(const QTimeZone &zone, int month, int day, int hour = 10)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, 0), zone).toUTC();
}

TEST(BusinessDays, CountsWeekdaysAndKeepsTheWallClockAcrossDaylightSaving)
{
    const QTimeZone zone("America/New_York");
    ASSERT_TRUE(zone.isValid());
    struct Case
    {
        int count;
        int fromDay; // March 2026: the 5th is a Thursday; clocks go forward on Sunday the 8th
        int toDay;
    };
    const Case cases[] = {
        {3, 5, 10}, // Thursday -> Tuesday
        {3, 6, 11}, // Friday -> Wednesday
        {3, 7, 11}, // Saturday -> Wednesday
        {3, 8, 11}, // Sunday -> Wednesday
        {1, 6, 9},  // Friday -> Monday
        {0, 6, 6},  {-2, 6, 6},
    };
    for (const Case &c : cases) {
        const QDateTime result = BusinessDays::add(c.count, local(zone, 3, c.fromDay), zone);
        EXPECT_EQ(result, local(zone, 3, c.toDay)) << c.count << " from " << c.fromDay;
        EXPECT_EQ(result.toTimeZone(zone).time(), QTime(10, 0));
    }
}

TEST(CalendarLifecycle, OccurrenceIdentifiers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(CalendarLifecycle::occurrenceID(42, 1234.9, std::nullopt, false), QStringLiteral("cal:42"));
    EXPECT_EQ(CalendarLifecycle::occurrenceID(42, 1234.9, std::nullopt, true), QStringLiteral("cal:42:1234"));
    EXPECT_EQ(CalendarLifecycle::occurrenceID(42, 5555.0, 1000.0, false), QStringLiteral("cal:42:1000"));
    EXPECT_EQ(CalendarLifecycle::occurrenceID(42, 5555.0, 1000.7, true), QStringLiteral("cal:42:1000"));
    EXPECT_EQ(CalendarLifecycle::occurrenceID(7, -1.5, std::nullopt, true), QStringLiteral("cal:7:-1"));
    EXPECT_EQ(CalendarLifecycle::occurrenceID(7, nan, std::nullopt, true), QStringLiteral("cal:7"));
    EXPECT_EQ(CalendarLifecycle::occurrenceID(7, 0, 1e300, false), QStringLiteral("cal:7"));
    EXPECT_EQ(CalendarLifecycle::occurrenceID(7, 0, 9223372036854775808.0, false), QStringLiteral("cal:7"));
}

} // namespace
} // namespace LifecycleTestsFile
