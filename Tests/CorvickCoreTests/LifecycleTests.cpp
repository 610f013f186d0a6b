// Weekday arithmetic, job state transitions and calendar-born jobs.
#include "CorvickCore/BusinessDays.hpp"
#include "CorvickCore/CalendarLifecycle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Corvick;

namespace {
QDateTime local(const QTimeZone &zone, int month, int day, int hour = 10)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, 0), zone).toUTC();
}
} // namespace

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
