// Date forms, the stored date coding and the phone display form.
#include "CorvickCore/Support/Fmt.hpp"

#include <gtest/gtest.h>

namespace FmtTestsFile {
namespace {

using namespace Corvick;

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

TEST(Fmt, StoredDatesFloorToTheWholeSecond)
{
    struct Case
    {
        QDateTime instant;
        const char *text;
        QDateTime readBack;
    };
    const Case cases[] = {
        {utc(2026, 3, 5, 14, 7, 9, 750), "2026-03-05T14:07:09Z", utc(2026, 3, 5, 14, 7, 9)},
        // Before 1970 the fraction still falls away downwards, not towards zero.
        {utc(1969, 12, 31, 23, 59, 59, 500), "1969-12-31T23:59:59Z", utc(1969, 12, 31, 23, 59, 59)},
        {Fmt::distantPast(), "0001-01-01T00:00:00Z", utc(1, 1, 1, 0, 0, 0)},
        {utc(999, 7, 4, 1, 2, 3, 999), "0999-07-04T01:02:03Z", utc(999, 7, 4, 1, 2, 3)},
    };
    for (const Case &c : cases) {
        const QJsonValue value = Fmt::dateValue(c.instant);
        EXPECT_EQ(value.toString(), QString::fromLatin1(c.text));
        EXPECT_EQ(Fmt::asDate(value, u"at"), c.readBack) << c.text;
    }
    // A zone other than UTC is written as the same instant in UTC.
    const QDateTime offset(QDate(2026, 3, 5), QTime(16, 7, 9), QTimeZone(2 * 3600));
    EXPECT_EQ(Fmt::isoPlain(offset), QStringLiteral("2026-03-05T14:07:09Z"));
}

TEST(Fmt, StoredDatesAcceptOnlyTheWrittenForm)
{
    const char *refused[] = {
        "2026-03-05T14:07:09.000Z", "2026-03-05T14:07:09+00:00", "2026-03-05 14:07:09Z",  "2026-03-05",
        "2026-03-05T14:07:09",      "26-03-05T14:07:09Z",        "2026-02-30T00:00:00Z",  "2026-03-05T24:00:00Z",
        "2026-03-05t14:07:09z",     "0000-01-01T00:00:00Z",      "2026-03-05T14:07:09Zx", "",
    };
    for (const char *text : refused)
        EXPECT_FALSE(Fmt::parseStoreDate(QString::fromLatin1(text))) << text;
    // Digits of other scripts are not ASCII digits.
    EXPECT_FALSE(Fmt::parseStoreDate(u"\u0662026-03-05T14:07:09Z"));
    // A number of seconds is not a date.
    EXPECT_THROW((void)Fmt::asDate(QJsonValue(1772719629), u"at"), Json::JsonError);

    const QJsonObject object{{QStringLiteral("at"), QJsonValue::Null}};
    EXPECT_FALSE(Fmt::optionalDate(object, u"at"));
    EXPECT_THROW((void)Fmt::requireDate(object, u"at"), Json::JsonError);
    EXPECT_THROW((void)Fmt::requireDate(QJsonObject(), u"at"), Json::JsonError);
}

TEST(Fmt, IsoFormsAndTheLenientReader)
{
    EXPECT_EQ(Fmt::iso(utc(2026, 3, 3, 16, 5, 9, 250)), QStringLiteral("2026-03-03T16:05:09.250Z"));
    EXPECT_EQ(Fmt::iso(utc(1969, 12, 31, 23, 59, 59, 5)), QStringLiteral("1969-12-31T23:59:59.005Z"));
    EXPECT_EQ(Fmt::isoPlain(utc(2026, 3, 3, 16, 5, 9, 250)), QStringLiteral("2026-03-03T16:05:09Z"));

    struct Case
    {
        const char *text;
        std::optional<QDateTime> expected;
    };
    const Case cases[] = {
        {"2026-03-03T16:05:09.250Z", utc(2026, 3, 3, 16, 5, 9, 250)},
        {"2026-03-03T16:05:09.000Z", utc(2026, 3, 3, 16, 5, 9)},
        {"2026-03-03T16:05:09Z", utc(2026, 3, 3, 16, 5, 9)},
        {"2026-03-03T18:05:09+02:00", utc(2026, 3, 3, 16, 5, 9)},
        {"2026-03-03T11:05:09.5-05:00", utc(2026, 3, 3, 16, 5, 9, 500)},
        {"2026-03-03T16:05:09", std::nullopt},
        {"2026-03-03 16:05:09Z", std::nullopt},
        {"2026-03-03", std::nullopt},
        {"2026-03-03T16:05:09.Z", std::nullopt},
        {"2026-03-03T16:05:09+2:00", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Fmt::parseISO(QString::fromLatin1(c.text)), c.expected) << c.text;
    EXPECT_FALSE(Fmt::parseIsoFractional(u"2026-03-03T16:05:09Z"));
    EXPECT_FALSE(Fmt::parseIsoPlain(u"2026-03-03T16:05:09.250Z"));
}

// Every read date is plain UTC, the form Qt keeps without a heap block of its own (a large folder
// reads hundreds of thousands of dates); the instant and the written text stay the same.
TEST(Fmt, ReadDatesArePlainUtcAndWriteBackUnchanged)
{
    const struct
    {
        std::optional<QDateTime> read;
        const char *written;
    } cases[] = {
        {Fmt::parseStoreDate(u"2026-03-05T14:07:09Z"), "2026-03-05T14:07:09Z"},
        {Fmt::parseISO(u"2026-03-05T16:07:09.250+02:00"), "2026-03-05T14:07:09Z"},
        {Fmt::parseIsoPlain(u"0001-01-01T00:00:00Z"), "0001-01-01T00:00:00Z"},
        {Fmt::asDate(QJsonValue(QStringLiteral("1969-12-31T23:59:59Z")), u"at"), "1969-12-31T23:59:59Z"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(c.read) << c.written;
        EXPECT_EQ(c.read->timeSpec(), Qt::UTC) << c.written;
        EXPECT_EQ(Fmt::dateValue(*c.read).toString(), QString::fromLatin1(c.written));
    }
}

TEST(Fmt, LocalStampsUseEnglishNamesInTheGivenZone)
{
    const QTimeZone fiveBehind(-5 * 3600);
    EXPECT_EQ(Fmt::stamp(utc(2026, 3, 3, 16, 5, 9), fiveBehind), QStringLiteral("Tue Mar 3, 11:05 AM"));
    EXPECT_EQ(Fmt::time(utc(2026, 3, 3, 16, 5, 9), fiveBehind), QStringLiteral("11:05 AM"));
    EXPECT_EQ(Fmt::stamp(utc(2026, 3, 4, 0, 30, 0), fiveBehind), QStringLiteral("Tue Mar 3, 7:30 PM"));
    EXPECT_EQ(Fmt::time(utc(2026, 3, 3, 12, 0, 0), QTimeZone::utc()), QStringLiteral("12:00 PM"));
    EXPECT_EQ(Fmt::time(utc(2026, 3, 3, 0, 7, 0), QTimeZone::utc()), QStringLiteral("12:07 AM"));
}

TEST(Fmt, PhoneDisplayForm)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("+1 (555) 010-0123"), QStringLiteral("(555) 010-0123")},
        {QStringLiteral("15550100123"), QStringLiteral("(555) 010-0123")},
        {QStringLiteral("5550100123"), QStringLiteral("5550100123")},
        {QStringLiteral("(555) 010-0123"), QStringLiteral("(555) 010-0123")},
        {QStringLiteral("+44 20 7946 0958 1"), QStringLiteral("+44 20 7946 0958 1")},
        {QStringLiteral("25550100123"), QStringLiteral("25550100123")},
        {QStringLiteral("call 555-0100"), QStringLiteral("call 555-0100")},
        // Other scripts' digits count as numbers and keep their own forms.
        {QStringLiteral("1 ٥٥٥ ٠١٠ ٠١٢٣"), QStringLiteral("(٥٥٥) ٠١٠-٠١٢٣")},
        {QString(), QString()},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(Fmt::phone(input), expected) << input.toStdString();
}

} // namespace
} // namespace FmtTestsFile
