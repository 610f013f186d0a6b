// Repeat rules: validity, next and last occurrences across month ends and both daylight-saving
// changes of an explicit zone, and occurrence keys.
#include "PolicyKit/Json.hpp"
#include "PolicyKit/RepeatRule.hpp"

#include "PolicyTestSupport.hpp"

#include <gtest/gtest.h>

namespace RepeatRuleTestsFile {
namespace {

using namespace PolicyKit;

// Used both to build expected moments and as the zone argument of the calls under test. Without
// time zone data this object is invalid, so NextAndLastOccurrences asserts it before building its
// table.
const QTimeZone newYork("America/New_York");

QDateTime local(int y, int mo, int d, int h, int mi)
{
    // Suits wall times that exist once. The daylight-saving cases are written with utc() instead,
    // because a skipped or repeated local time does not name one instant by itself.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), newYork);
}
QDateTime utc(int y, int mo, int d, int h, int mi)
{
    // QDateTime equality compares instants, so an expected value in UTC can be checked against a
    // result expressed in New York time.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

RepeatRule daily(int h, int m)
{
    // No range check happens here: the Validity test passes hour 24 or minute 60 through these
    // builders and needs them to arrive unchanged.
    return {RepeatRule::Daily{}, h, m};
}
RepeatRule weekly(QList<int> days, int h, int m)
{
    return {RepeatRule::Weekly{std::move(days)}, h, m};
}
RepeatRule monthly(int day, int h, int m)
{
    return {RepeatRule::Monthly{day}, h, m};
}

struct OccurrenceCase
{
    const char *name;
    RepeatRule rule;
    QDateTime moment;
    // next lies strictly after the moment, while last may equal it. At exactly 09:00 on 5 March a
    // daily 09:00 rule has next on 6 March and last on 5 March at 09:00.
    std::optional<QDateTime> next, last;
};

// Taking the array by reference lets N be deduced, so a row can be added without updating a count.
template <std::size_t N> void expectOccurrences(const OccurrenceCase (&cases)[N])
{
    for (const OccurrenceCase &c : cases) {
        // Both directions are asked about the same moment, so each row fixes the occurrences on
        // either side of it.
        EXPECT_EQ(c.rule.next(c.moment, newYork), c.next) << c.name;
        EXPECT_EQ(c.rule.lastOccurrence(c.moment, newYork), c.last) << c.name;
    }
}

TEST(RepeatRule, Validity)
{
    EXPECT_TRUE(daily(0, 0).isValid());
    EXPECT_TRUE(daily(23, 59).isValid());
    // Weekdays run from 1 to 7, and a repeated day is accepted.
    EXPECT_TRUE(weekly({1, 7, 7}, 6, 0).isValid());
    EXPECT_TRUE(monthly(31, 6, 0).isValid());
    // One bad weekday spoils the whole rule, as in {3, 8}, and an empty weekday list is invalid
    // because it could match no day.
    for (const RepeatRule &rule : {daily(24, 0), daily(0, 60), daily(-1, 0), weekly({}, 9, 0), weekly({0}, 9, 0),
                                   weekly({3, 8}, 9, 0), monthly(0, 9, 0), monthly(32, 9, 0)}) {
        EXPECT_FALSE(rule.isValid());
        // An invalid rule gives no occurrence in either direction; it is not adjusted to a nearby
        // valid time.
        EXPECT_EQ(rule.next(local(2026, 3, 2, 8, 0), newYork), std::nullopt);
        EXPECT_EQ(rule.lastOccurrence(local(2026, 3, 2, 8, 0), newYork), std::nullopt);
    }
}

TEST(RepeatRule, NextAndLastOccurrences)
{
    // ASSERT rather than EXPECT, because with an invalid zone the moments built by local() would
    // be meaningless and the rows below would fail for the wrong reason.
    ASSERT_TRUE(newYork.isValid()) << "tzdata is needed for America/New_York";
    // A monthly day beyond the month's end moves to its last day, worked out per month: day 30
    // gives 28 February 2027 as next but 30 January as last. Weekday lists need no order: from
    // Wednesday 4 March, {7, 1} gives Saturday the 7th and Sunday the 1st.
    const OccurrenceCase cases[] = {
        {"daily before the time", daily(9, 0), local(2026, 3, 5, 8, 59), local(2026, 3, 5, 9, 0),
         local(2026, 3, 4, 9, 0)},
        {"daily exactly at the time", daily(9, 0), local(2026, 3, 5, 9, 0), local(2026, 3, 6, 9, 0),
         local(2026, 3, 5, 9, 0)},
        // 2 March 2026 is a Monday, weekday 2.
        {"weekly on Monday", weekly({2}, 7, 30), local(2026, 3, 2, 8, 0), local(2026, 3, 9, 7, 30),
         local(2026, 3, 2, 7, 30)},
        {"weekly on Saturday and Sunday", weekly({7, 1}, 10, 0), local(2026, 3, 4, 12, 0), local(2026, 3, 7, 10, 0),
         local(2026, 3, 1, 10, 0)},
        {"monthly 31 in a 30-day month", monthly(31, 9, 0), local(2026, 4, 1, 0, 0), local(2026, 4, 30, 9, 0),
         local(2026, 3, 31, 9, 0)},
        {"monthly 31 in a leap February", monthly(31, 9, 0), local(2028, 2, 1, 0, 0), local(2028, 2, 29, 9, 0),
         local(2028, 1, 31, 9, 0)},
        {"monthly 30 in a short February", monthly(30, 9, 0), local(2027, 2, 2, 0, 0), local(2027, 2, 28, 9, 0),
         local(2027, 1, 30, 9, 0)},
        {"monthly 15 late on the 15th", monthly(15, 9, 0), local(2026, 1, 15, 23, 0), local(2026, 2, 15, 9, 0),
         local(2026, 1, 15, 9, 0)},
        // The moment's day is taken in the rule's zone, not in UTC: 03:30 UTC on the 6th is still the 5th here.
        {"day in the rule's zone", daily(23, 0), utc(2026, 3, 6, 3, 30), local(2026, 3, 5, 23, 0),
         local(2026, 3, 4, 23, 0)},
    };
    expectOccurrences(cases);
}

// A skipped time moves to the first instant after the gap, so 02:30 on 8 March becomes 03:00 EDT
// (07:00 UTC), not 03:30. A repeated time counts once, at its first pass. Ordinary times keep
// their wall clock, so 09:00 shifts from 14:00 to 13:00 UTC in spring.
TEST(RepeatRule, DaylightSavingChanges)
{
    // 8 March 2026: 02:00 EST jumps to 03:00 EDT at 07:00 UTC. 1 November 2026: 02:00 EDT falls
    // back to 01:00 EST at 06:00 UTC, so 01:30 happens at 05:30 and 06:30 UTC.
    const OccurrenceCase cases[] = {
        {"time in the spring gap", daily(2, 30), utc(2026, 3, 8, 5, 0), utc(2026, 3, 8, 7, 0), utc(2026, 3, 7, 7, 30)},
        {"last occurrence in the gap", daily(2, 30), utc(2026, 3, 8, 12, 0), utc(2026, 3, 9, 6, 30),
         utc(2026, 3, 8, 7, 0)},
        {"time in the repeated hour", daily(1, 30), utc(2026, 11, 1, 4, 0), utc(2026, 11, 1, 5, 30),
         utc(2026, 10, 31, 5, 30)},
        // Between the two 01:30s the next one is the following day's; the earlier one already passed.
        {"between the two repeated times", daily(1, 30), utc(2026, 11, 1, 6, 0), utc(2026, 11, 2, 6, 30),
         utc(2026, 11, 1, 5, 30)},
        {"ordinary time on the spring day", daily(9, 0), utc(2026, 3, 8, 0, 0), utc(2026, 3, 8, 13, 0),
         utc(2026, 3, 7, 14, 0)},
        {"ordinary time on the autumn day", daily(9, 0), utc(2026, 11, 1, 0, 0), utc(2026, 11, 1, 14, 0),
         utc(2026, 10, 31, 13, 0)},
    };
    expectOccurrences(cases);
    // 02:00 is the first skipped minute and so already belongs to the gap.
    EXPECT_EQ(resolveLocalTime(QDate(2026, 3, 8), QTime(2, 0), newYork), utc(2026, 3, 8, 7, 0));
    EXPECT_EQ(resolveLocalTime(QDate(2026, 11, 1), QTime(1, 0), newYork), utc(2026, 11, 1, 5, 0));
    // 02:00 occurs once on this day, in EST, since the clock goes back just as 02:00 EDT would be
    // reached. That makes it 07:00 UTC, not 06:00.
    EXPECT_EQ(resolveLocalTime(QDate(2026, 11, 1), QTime(2, 0), newYork), utc(2026, 11, 1, 7, 0));
    EXPECT_EQ(resolveLocalTime(QDate(2026, 3, 8), QTime(2, 0), QTimeZone::utc()), utc(2026, 3, 8, 2, 0));
}

TEST(RepeatRule, KeysAreMinutesInTheRulesZone)
{
    EXPECT_EQ(RepeatRule::key(utc(2026, 3, 5, 7, 4), QTimeZone::utc()), "2026-03-05 07:04");
    // Seconds are cut off, not rounded: 07:04:59 keeps the key of 07:04.
    EXPECT_EQ(RepeatRule::key(QDateTime(QDate(2026, 3, 5), QTime(7, 4, 59), QTimeZone::utc()), QTimeZone::utc()),
              "2026-03-05 07:04");
    // Both passes of 01:30 share one key, so a key identifies a wall-clock minute and not an
    // instant.
    EXPECT_EQ(RepeatRule::key(utc(2026, 11, 1, 5, 30), newYork), "2026-11-01 01:30");
    EXPECT_EQ(RepeatRule::key(utc(2026, 11, 1, 6, 30), newYork), "2026-11-01 01:30");
    // The date part follows the zone too: 04:59 UTC on New Year's Day is still the previous year
    // in New York.
    EXPECT_EQ(RepeatRule::key(utc(2026, 1, 1, 4, 59), newYork), "2025-12-31 23:59");
}

TEST(RepeatRule, JsonFormReadsWithoutCheckingValidity)
{
    struct Case
    {
        RepeatRule rule;
        QByteArray text;
    };
    // Hour 25 survives the round trip although isValid() would refuse it, so code that reads a
    // stored rule has to check validity separately. The days stay in the order given, [4,2].
    const Case cases[] = {
        {daily(9, 0), R"({"frequency":{"daily":{}},"hour":9,"minute":0})"},
        {weekly({4, 2}, 7, 30), R"({"frequency":{"weekly":{"days":[4,2]}},"hour":7,"minute":30})"},
        {monthly(31, 25, 0), R"({"frequency":{"monthly":{"day":31}},"hour":25,"minute":0})"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Json::write(c.rule.toJson()), c.text);
        EXPECT_EQ(RepeatRule::fromJson(Json::parse(c.text)), c.rule);
    }
    // Equality compares the day lists in order, even though both rules fall on the same days.
    EXPECT_NE(weekly({4, 2}, 7, 30), weekly({2, 4}, 7, 30));
    // Unknown members are ignored, inside the frequency as well as beside it.
    EXPECT_EQ(RepeatRule::fromJson(Json::parse(R"({"frequency":{"daily":{},"x":1},"hour":9,"minute":0,"y":2})")),
              daily(9, 0));
    // Exactly one known frequency must be present, so none and two both fail. A missing hour or a
    // weekly form without its days is also an error, with no default filled in.
    for (const QByteArray &text :
         {QByteArray(R"({"frequency":{},"hour":9,"minute":0})"),
          QByteArray(R"({"frequency":{"daily":{},"weekly":{"days":[1]}},"hour":9,"minute":0})"),
          QByteArray(R"({"frequency":{"daily":{}},"minute":0})"),
          QByteArray(R"({"frequency":{"weekly":{}},"hour":9,"minute":0})")})
        EXPECT_THROW((void)RepeatRule::fromJson(Json::parse(text)), Json::DecodingError) << text.constData();
}

} // namespace
} // namespace RepeatRuleTestsFile
