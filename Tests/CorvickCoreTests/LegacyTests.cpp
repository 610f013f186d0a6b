// The earlier design's flag and proposal records: strict decoding and their tests.
#include "CorvickCore/Legacy/Legacy.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace LegacyTestsFile {
namespace {

using namespace Corvick;
using Legacy::Flag;
using Legacy::Proposal;

// A fixed time, two days after the dates in the flag below, so the snooze and visibility limits
// can be tested to the second.
const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-03T16:05:09Z"), Qt::ISODate);

// Returns a new object on each call, so a test can alter its copy freely. The optional keys are
// left out, and "unknownKey" shows that keys the decoder does not know are ignored.
QJsonObject minimalFlag()
{
    return QJsonDocument::fromJson(R"({
        "id": "F1", "source": "imessage", "contact": "Ann", "handle": "+15550100100",
        "isGroup": false, "openURL": "sms:+15550100100", "title": "Gutter", "why": "asks a price",
        "reply": "", "urgency": "high", "lastInboundAt": "2026-03-01T10:00:00Z",
        "lastMessage": "how much?", "createdAt": "2026-03-01T10:00:00Z",
        "updatedAt": "2026-03-01T10:05:00Z", "status": "open", "unknownKey": 5})")
        .object();
}

TEST(LegacyFlag, DecodesMinimalAndNullOptionalsAlike)
{
    const Flag plain = Flag::fromJson(minimalFlag());
    QJsonObject withNull = minimalFlag();
    withNull.insert("snoozedUntil", QJsonValue::Null);
    withNull.insert("proposals", QJsonValue::Null);
    const Flag nulled = Flag::fromJson(withNull);
    // Comparing the encoded text covers all the fields that toJson writes at once, and the
    // canonical form makes key order irrelevant.
    EXPECT_EQ(Json::compact(plain.toJson()), Json::compact(nulled.toJson()));
    EXPECT_FALSE(nulled.snoozedUntil);
    EXPECT_EQ(plain.urgency, Urgency::high);
    // The encoded form reads back to the same record.
    EXPECT_EQ(Json::compact(Flag::fromJson(plain.toJson()).toJson()), Json::compact(plain.toJson()));
}

TEST(LegacyFlag, RejectsUnknownWordsMissingKeysAndOtherDates)
{
    // Each row replaces one value of a valid flag. A null value instead means that the key is
    // removed, so the "reply" row tests a missing required key. A date with a space in place of
    // the "T" is refused, and so is "proposals" with a wrong type, although that key is optional.
    const std::pair<const char *, QJsonValue> faults[] = {
        {"status", "closed"},    {"source", "sms"},     {"urgency", "urgent"},
        {"reply", QJsonValue()}, {"isGroup", "false"},  {"createdAt", "2026-03-01 10:00:00"},
        {"lastInboundAt", 17.0}, {"proposals", "none"},
    };
    for (const auto &[key, value] : faults) {
        // Starting again from a valid object leaves one fault per row, so a throw can only come
        // from that key.
        QJsonObject object = minimalFlag();
        if (value.isUndefined() || value.isNull())
            object.remove(key);
        else
            object.insert(key, value);
        EXPECT_THROW((void)Flag::fromJson(object), Json::JsonError) << key;
    }
    EXPECT_THROW((void)Legacy::decodeFlags("{}"), Json::JsonError);
    // The list itself is valid here, but its element is not an object; one bad element fails the
    // whole decoding.
    EXPECT_THROW((void)Legacy::decodeFlags("[1]"), Json::JsonError);
    EXPECT_EQ(Legacy::decodeFlags("[]").size(), 0);
}

TEST(LegacyFlag, TimeTests)
{
    struct Case
    {
        const char *name;
        Flag::Status status;
        // An empty offset leaves the date unset, which is different from an offset of 0.
        std::optional<qint64> snoozeOffset;  // seconds from now
        std::optional<qint64> visibleOffset; // seconds from now
        bool visible, open, snoozed;
    };
    // A snooze ends at its exact time: with offset 0 the flag is open again, with 1 it is still
    // snoozed. A done flag is neither open nor snoozed, even with a snooze date ahead, but it can
    // still be visible. Being snoozed does not depend on visibility, as the last row shows,
    // whereas being open needs the flag to be visible.
    const Case cases[] = {
        {"plain", Flag::Status::open, {}, {}, true, true, false},
        {"snoozeEndsNow", Flag::Status::open, 0, {}, true, true, false},
        {"snoozedOneSecond", Flag::Status::open, 1, {}, true, false, true},
        {"doneSnoozed", Flag::Status::done, 60, {}, true, false, false},
        {"doneNotYetVisible", Flag::Status::done, {}, 60, false, false, false},
        {"notYetVisible", Flag::Status::open, {}, 60, false, false, false},
        {"notYetVisibleButSnoozed", Flag::Status::open, 120, 60, false, false, true},
    };
    for (const Case &c : cases) {
        Flag flag = Flag::fromJson(minimalFlag());
        flag.status = c.status;
        // This tests whether an offset is present, not its value, so an offset of 0 does set the
        // date to now.
        if (c.snoozeOffset)
            flag.snoozedUntil = now.addSecs(*c.snoozeOffset);
        if (c.visibleOffset)
            flag.visibleFrom = now.addSecs(*c.visibleOffset);
        EXPECT_EQ(flag.isVisible(now), c.visible) << c.name;
        EXPECT_EQ(flag.isOpen(now), c.open) << c.name;
        EXPECT_EQ(flag.isSnoozed(now), c.snoozed) << c.name;
    }
}

TEST(LegacyFlag, CanSendOnlyOneToOneTextsAndPhoneLineWithALine)
{
    struct Case
    {
        Source source;
        bool isGroup;
        std::optional<QString> lineId;
        bool canSend;
    };
    // A text conversation can be sent to only when it is not a group, and the phone line only when
    // it has a line id. For the other sources a line id does not help, as the last row shows.
    const Case cases[] = {
        {Source::imessage, false, {}, true}, {Source::imessage, true, {}, false},
        {Source::quo, false, {}, false},     {Source::quo, false, QStringLiteral("PN1"), true},
        {Source::mail, false, {}, false},    {Source::calendar, false, {}, false},
        {Source::slack, false, {}, false},   {Source::basecamp, false, QStringLiteral("x"), false},
    };
    for (const Case &c : cases) {
        Flag flag = Flag::fromJson(minimalFlag());
        flag.source = c.source;
        flag.isGroup = c.isGroup;
        flag.lineId = c.lineId;
        EXPECT_EQ(flag.canSend(), c.canSend) << toWord(c.source).toStdString() << c.isGroup;
    }
}

TEST(LegacyProposal, WaitingAndRecipientRules)
{
    Proposal proposal = Proposal::fromJson(QJsonDocument::fromJson(R"({"id": "P1", "kind": "text", "to": "x",
        "subject": "", "body": "b", "why": "w", "by": "Draft", "status": "pending"})")
                                               .object());
    EXPECT_TRUE(proposal.isWaiting());
    // The words are compared with exact case, so "Pending" and "FAILED" do not count as waiting.
    for (const char *status : {"Pending", "sent", "sending", "FAILED"}) {
        proposal.status = QString::fromUtf8(status);
        EXPECT_FALSE(proposal.isWaiting()) << status;
    }
    proposal.status = QStringLiteral("failed");
    // A failed proposal waits for the user again, just like a pending one.
    EXPECT_TRUE(proposal.isWaiting());

    struct Case
    {
        const char *kind;
        const char *to;
        bool valid;
    };
    // Spaces and tabs around an address are allowed, but a space inside it, a second "@" or a
    // one-letter ending is not. The kind is matched with exact case, so "Email" falls through to
    // the phone rule. There 11 digits pass, while 7 and 17 are refused, and a string of dashes
    // fails for want of digits.
    const Case cases[] = {
        {"email", "  ann@example.com\t", true}, {"email", "ann@example.c", false},
        {"email", "ann@b@example.com", false},  {"email", "ann smith@example.com", false},
        {"email", "ann@example.com\n", true}, // "$" matches before one final line end
        {"email", "ann@example.com\r\n", true}, {"email", "ann@example.com\n\n", false},
        {"Email", "ann@example.com", false}, // tested as a phone number
        {"text", "+1 (555) 123-4567", true},    {"text", "555-1234", false},
        {"text", "+12345678901234567", false},  {"text", "----------", false}, // matches the pattern, has no phone key
        {"text", "\u20035550100100", true},                                    // an em space is a space separator
    };
    for (const Case &c : cases) {
        // The same proposal is reused, since only its kind and recipient change from row to row.
        proposal.kind = QString::fromUtf8(c.kind);
        // Decoding as UTF-8 matters for the last row, whose em space takes several bytes in the
        // literal.
        proposal.to = QString::fromUtf8(c.to);
        EXPECT_EQ(Proposal::validRecipient(proposal), c.valid) << c.kind << " " << c.to;
    }
}

} // namespace
} // namespace LegacyTestsFile
