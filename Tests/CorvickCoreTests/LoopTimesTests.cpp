// Validation of the times a model gives for a job.
#include "CorvickCore/Domain/LoopTimes.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <gtest/gtest.h>

namespace LoopTimesTestsFile {
namespace {

using namespace Corvick;

const QDateTime kNow = QDateTime(QDate(2026, 3, 3), QTime(12, 0), Qt::UTC);

QString iso(const QDateTime &time)
{
    return time.toString(Qt::ISODate);
}

TriageWhen deadline(std::optional<QString> due, QString evidence = QStringLiteral("by friday"))
{
    TriageWhen when;
    when.kind = WhenKind::deadline;
    when.due_at = std::move(due);
    when.evidence = std::move(evidence);
    return when;
}

const QList<QString> kTexts = {QStringLiteral("Please pay by Friday, thanks")};

TEST(LoopTimes, EvidenceMustStandInATextAfterNormalising)
{
    struct Case
    {
        QString evidence;
        QList<QString> texts;
        bool accepted;
    };
    const QString due = QStringLiteral("2026-03-05T17:00:00Z");
    const Case cases[] = {
        {QStringLiteral("see you tmrw"), {QStringLiteral("OK, See   you\ntmrw at 5")}, true},
        {QStringLiteral("it\u2019s \u201Cfinal\u201D"), {QStringLiteral("it's \"final\" now")}, true},
        {QStringLiteral("it's \"final\""), {QStringLiteral("it\u2019s \u201Cfinal\u201D")}, true},
        {QStringLiteral("caf\u00e9 at 5"), {QStringLiteral("CAFE\u0301 AT 5")}, true},  // canonically equal
        {QStringLiteral("at\u00a0noon"), {QStringLiteral("lunch at\u2028noon")}, true}, // NBSP, line separator
        {QStringLiteral("by"), {QStringLiteral("by friday")}, false},                   // two characters
        {QStringLiteral("  \n\t "), {QStringLiteral("  \n\t ")}, false},
        {QStringLiteral("e\u0301e\u0301"), {QStringLiteral("e\u0301e\u0301e\u0301")}, false}, // two graphemes
        {QStringLiteral("next week"), {QStringLiteral("by friday"), QStringLiteral("monday")}, false},
        {QStringLiteral("by friday"), {}, false},
    };
    for (const Case &c : cases) {
        const auto result = LoopTimes::validated(deadline(due, c.evidence), c.texts, kNow);
        EXPECT_EQ(result.has_value(), c.accepted) << c.evidence.toStdString();
        if (result) {
            EXPECT_EQ(result->evidence, c.evidence); // kept exactly as the model wrote it
        }
    }
}

TEST(LoopTimes, TimesNeedAZoneAndAPlausibleDistance)
{
    struct Case
    {
        QString due;
        bool accepted;
    };
    const Case cases[] = {
        {QStringLiteral("2026-03-05T17:00:00Z"), true},
        {QStringLiteral("2026-03-05T17:00:00.250Z"), true},
        {QStringLiteral("2026-03-05T12:00:00-05:00"), true},
        {QStringLiteral("2026-03-05T17:00:00"), false}, // no zone: never guessed
        {QStringLiteral("2026-03-05"), false},
        {QStringLiteral("2026-03-05T12:00:00-0500"), false}, // offset without colon
        {QStringLiteral("2026-03-05T12:00:00-05"), false},
        {QStringLiteral("2026-03-05T17:00:00z"), false},
        {QStringLiteral("2026-03-05 17:00:00Z"), false},
        {QStringLiteral("2026-03-05T17:00:00Z\n"), false},              // passes the zone check, not the parse
        {QStringLiteral("2026-03-05T12:00:00-\u0660\u0665:00"), false}, // Arabic-Indic digits
        {iso(kNow.addSecs(-23 * 3600)), true},
        {iso(kNow.addSecs(-86400)), true},
        {iso(kNow.addSecs(-25 * 3600)), false},
        {iso(kNow.addDays(400)), true},
        {iso(kNow.addDays(400).addSecs(1)), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoopTimes::validated(deadline(c.due), kTexts, kNow).has_value(), c.accepted) << c.due.toStdString();

    const auto parsed = LoopTimes::validated(deadline(QStringLiteral("2026-03-05T12:00:00-05:00")), kTexts, kNow);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->due, QDateTime(QDate(2026, 3, 5), QTime(17, 0), Qt::UTC));
    EXPECT_FALSE(parsed->start || parsed->end);
}

TEST(LoopTimes, KindsTakeOnlyTheirOwnTimes)
{
    const QString start = QStringLiteral("2026-03-04T15:00:00Z");
    const QString end = QStringLiteral("2026-03-04T16:00:00Z");
    const QDateTime startTime = QDateTime(QDate(2026, 3, 4), QTime(15, 0), Qt::UTC);
    const QDateTime endTime = startTime.addSecs(3600);
    auto appointment = [&](std::optional<QString> s, std::optional<QString> e, std::optional<bool> dateOnly) {
        TriageWhen when;
        when.kind = WhenKind::appointment;
        when.starts_at = std::move(s);
        when.ends_at = std::move(e);
        when.due_at = QStringLiteral("not a time"); // ignored for appointments
        when.evidence = QStringLiteral("By Friday");
        when.date_only = dateOnly;
        return LoopTimes::validated(when, kTexts, kNow);
    };
    using V = LoopTimes::Validated;
    EXPECT_EQ(appointment(start, end, std::nullopt),
              (V{WhenKind::appointment, startTime, endTime, std::nullopt, QStringLiteral("By Friday"), false}));
    EXPECT_EQ(appointment(start, end, true),
              (V{WhenKind::appointment, startTime, std::nullopt, std::nullopt, QStringLiteral("By Friday"), true}));
    EXPECT_EQ(appointment(start, std::nullopt, false),
              (V{WhenKind::appointment, startTime, std::nullopt, std::nullopt, QStringLiteral("By Friday"), false}));
    EXPECT_TRUE(appointment(start, start, std::nullopt));            // an end equal to the start is fine
    EXPECT_FALSE(appointment(end, start, std::nullopt));             // ends before it starts
    EXPECT_FALSE(appointment(start, QStringLiteral("later"), true)); // unparsable end, even if dropped
    EXPECT_FALSE(appointment(std::nullopt, end, std::nullopt));

    TriageWhen promise = deadline(std::nullopt);
    promise.kind = WhenKind::promise;
    promise.starts_at = start;
    EXPECT_FALSE(LoopTimes::validated(promise, kTexts, kNow)); // a valid start is no due time
    EXPECT_FALSE(LoopTimes::validated(std::nullopt, kTexts, kNow));
}

TEST(LoopTimes, WhenJsonIsStrict)
{
    const TriageWhen read = TriageWhen::fromJson(Json::parseObject(
        R"({"kind":"followUp","evidence":"x","due_at":"2026-03-05T17:00:00Z","starts_at":null,"extra":1})"));
    EXPECT_EQ(read.kind, WhenKind::followUp);
    EXPECT_EQ(read.due_at, QStringLiteral("2026-03-05T17:00:00Z"));
    EXPECT_FALSE(read.starts_at || read.ends_at || read.date_only);
    EXPECT_EQ(Json::compact(read.toJson()),
              QByteArray(R"({"due_at":"2026-03-05T17:00:00Z","evidence":"x","kind":"followUp"})"));

    for (const char *bad : {R"({"kind":"follow_up","evidence":"x"})", R"({"kind":"Deadline","evidence":"x"})",
                            R"({"evidence":"x"})", R"({"kind":"deadline"})", R"({"kind":"deadline","evidence":3})",
                            R"({"kind":"deadline","evidence":"x","date_only":"yes"})"})
        EXPECT_THROW(TriageWhen::fromJson(Json::parseObject(bad)), Json::JsonError) << bad;
}

} // namespace
} // namespace LoopTimesTestsFile
