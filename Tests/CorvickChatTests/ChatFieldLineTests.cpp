// Card field lines and the date text of a field value.
#include "Corvick/UI/Chat/ChatFieldLine.hpp"

#include <gtest/gtest.h>

namespace ChatFieldLineTestsFile {
namespace {

using namespace Corvick;
using namespace Corvick::ChatUI;

// Both zones have namespace lifetime because the date table below keeps references to them rather
// than copies.
const QTimeZone utc = QTimeZone::utc();
const QTimeZone chicago("America/Chicago");

// Two businesses share the id "oak" on purpose. The row that expects "Business: Oak Street" holds
// only if the first of two equal ids wins in the index.
ProjectIndex projects()
{
    Project oak;
    oak.id = QStringLiteral("oak");
    oak.name = QStringLiteral("Oak Street");
    Project twin;
    twin.id = QStringLiteral("oak");
    twin.name = QStringLiteral("Second of the same id");
    return ProjectIndex{{oak, twin}};
}

// A projectID that no business has, such as "elm", must still give a readable line. Level is
// compared as text: "0" gives the drafts-only wording, while "00" gets the approval wording
// although it is the same number. A key without a wording of its own, such as "frequency", gives
// its value bare.
TEST(ChatFieldLine, EachKeyWording)
{
    const struct
    {
        const char *key;
        const char *value;
        const char *line;
    } cases[] = {
        {"projectID", "oak", "Business: Oak Street"},
        {"projectID", "elm", "Business: Unknown business"},
        {"level", "0", "Drafts only. Nothing is sent."},
        {"level", "1", "Drafts each reply for you to approve."},
        {"level", "00", "Drafts each reply for you to approve."},
        {"pattern", "leak", "When a message mentions: leak"},
        {"at", "2025-03-05T15:00:00Z", "When: Mar 5, 2025 at 3:00 PM"},
        {"at", "tomorrow", "When: tomorrow"},
        {"mode", "remind", "Remind me"},
        {"mode", "run", "Start agent at this time"},
        {"until", "2025-12-31T23:59:59Z", "Until: Dec 31, 2025 at 11:59 PM"},
        {"rules", "Be brief", "Rules: Be brief"},
        {"role", "tenant", "Role: tenant"},
        {"title", "Rent reminders", "Name: Rent reminders"},
        {"frequency", "weekly", "weekly"},
        {"time", "09:00", "09:00"},
        {"text", "<b>x</b>", "<b>x</b>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(chatFieldLine(QString::fromUtf8(c.key), QString::fromUtf8(c.value), projects(), utc),
                  QString::fromUtf8(c.line))
            << c.key << " " << c.value;
}

// A value is either read in full and moved to the given zone, or handed back untouched. 15:00 at
// -05:30 is 20:30 UTC, so it reads 8:30 PM. 02:00 UTC on July 1 is 9:00 PM on June 30 in Chicago,
// which is five hours behind in summer and six in March.
TEST(ChatFieldLine, DateTextReadsOnlyInternetDateTimes)
{
    const struct
    {
        const char *value;
        const QTimeZone &zone;
        const char *text; // nullptr: the value unchanged
    } cases[] = {
        {"2025-03-05T15:00:00Z", utc, "Mar 5, 2025 at 3:00 PM"},
        {"2025-03-05T15:00:00+01:00", utc, "Mar 5, 2025 at 2:00 PM"},
        {"2025-03-05T15:00:00-05:30", utc, "Mar 5, 2025 at 8:30 PM"},
        {"2025-03-05T15:00:00Z", chicago, "Mar 5, 2025 at 9:00 AM"},
        {"2025-07-01T02:00:00Z", chicago, "Jun 30, 2025 at 9:00 PM"},
        {"2024-02-29T00:00:00Z", utc, "Feb 29, 2024 at 12:00 AM"},
        {"2025-03-05T15:00:00.250Z", utc, nullptr},
        {"2025-03-05T15:00:00", utc, nullptr},
        {"2025-03-05", utc, nullptr},
        {"2025-02-30T10:00:00Z", utc, nullptr},
        {"2025-03-05T24:00:00Z", utc, nullptr},
        {"2025-03-05T15:60:00Z", utc, nullptr},
        {"2025-03-05T15:00:60Z", utc, nullptr},
        {"2025-03-05T15:00:00+24:00", utc, nullptr},
        {"2025-03-05t15:00:00z", utc, nullptr},
        {" 2025-03-05T15:00:00Z", utc, nullptr},
        {"2025-03-05T15:00:00Z\n", utc, nullptr},
        {"٢٠٢٥-03-05T15:00:00Z", utc, nullptr},
        {"", utc, nullptr},
    };
    for (const auto &c : cases) {
        const QString value = QString::fromUtf8(c.value);
        // A null text stands for "unchanged", so the row is compared with its own input and the
        // value need not be written twice.
        EXPECT_EQ(dateText(value, c.zone), c.text ? QString::fromUtf8(c.text) : value) << c.value;
    }
}

TEST(ChatFieldLine, KeysInShownOrder)
{
    // Cards with several fields list their lines in this order, so a change here also moves lines
    // on the cards.
    EXPECT_EQ(fieldLineKeys(), QStringList({"at", "mode", "frequency", "time", "text", "title", "pattern", "rules",
                                            "role", "projectID", "until", "level"}));
}

} // namespace
} // namespace ChatFieldLineTestsFile
