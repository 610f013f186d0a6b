// The date-and-time field: the owner's zone, the minimum of now, skipped and repeated wall times,
// and the time-only mode.
#include "Corvick/UI/Kit/DateTimeFieldModel.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace DateTimeFieldModelTestsFile {
namespace {

using namespace Corvick;
using Corvick::Kit::DateTimeFieldModel;

const QTimeZone kChicago("America/Chicago");

QDateTime local(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), kChicago);
}

TEST(DateTimeFieldModel, WallTimesInTheOwnersZone)
{
    ManualClock clock(local(2027, 3, 10, 9, 0));
    DateTimeFieldModel field(clock, kChicago);
    EXPECT_EQ(field.value(), local(2027, 3, 10, 9, 0).toUTC());
    EXPECT_EQ(field.dateText(), "Wed, Mar 10, 2027");
    EXPECT_EQ(field.timeText(), "9:00 AM");

    // 2:30 on the spring-forward day does not exist: the first instant after the gap.
    field.setDate(QDate(2027, 3, 14));
    field.setMinute(30);
    field.setHour(2);
    EXPECT_EQ(field.value(), local(2027, 3, 14, 3, 0).toUTC());
    EXPECT_EQ(field.hour(), 3);
    EXPECT_EQ(field.minute(), 0);

    // 1:30 on the fall-back day occurs twice: the earlier one (daylight time, UTC-5).
    field.setDate(QDate(2027, 11, 7));
    field.setMinute(30);
    field.setHour(1);
    EXPECT_EQ(field.value(), QDateTime(QDate(2027, 11, 7), QTime(6, 30), QTimeZone::utc()));
}

TEST(DateTimeFieldModel, NeverEarlierThanNow)
{
    ManualClock clock(QDateTime(QDate(2026, 10, 29), QTime(14, 7, 20), QTimeZone::utc()));
    DateTimeFieldModel field(clock, kChicago);
    QSignalSpy spy(&field, &DateTimeFieldModel::valueChanged);
    // Raised to the first whole minute not before now.
    EXPECT_EQ(field.value(), QDateTime(QDate(2026, 10, 29), QTime(14, 8), QTimeZone::utc()));
    EXPECT_FALSE(field.canGoBack());
    field.addDays(-1);
    EXPECT_EQ(field.value(), QDateTime(QDate(2026, 10, 29), QTime(14, 8), QTimeZone::utc()));
    field.setHour(3);
    EXPECT_EQ(field.value(), QDateTime(QDate(2026, 10, 29), QTime(14, 8), QTimeZone::utc()));
    field.addDays(2);
    EXPECT_TRUE(field.canGoBack());
    EXPECT_EQ(field.dateText(), "Sat, Oct 31, 2026");
    field.setHour(3);
    EXPECT_EQ(field.value(), local(2026, 10, 31, 3, 8).toUTC());
    EXPECT_GE(spy.count(), 2);

    // Time passing the chosen value raises it on the next look.
    clock.set(local(2026, 10, 31, 5, 0));
    field.refreshMinimum();
    EXPECT_EQ(field.value(), local(2026, 10, 31, 5, 0).toUTC());

    field.setMinimumNow(false);
    field.addDays(-3);
    EXPECT_EQ(field.value(), local(2026, 10, 28, 5, 0).toUTC());
}

TEST(DateTimeFieldModel, TimeOnlyHasNoMinimum)
{
    ManualClock clock(local(2026, 10, 29, 15, 0));
    DateTimeFieldModel field(clock, kChicago);
    field.setTimeOnly(true);
    field.setHour(6);
    field.setMinute(45);
    EXPECT_EQ(field.time(), QTime(6, 45));
    EXPECT_EQ(field.timeText(), "6:45 AM");
    field.setHour(99);
    EXPECT_EQ(field.hour(), 23);
}

} // namespace
} // namespace DateTimeFieldModelTestsFile
