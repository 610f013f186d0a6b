// The source problem card's remedies and wording, and the setup screen's small texts.
#include "CorvickCore/Setup/SetupText.hpp"
#include "CorvickCore/Setup/SourceSetupCard.hpp"

#include <gtest/gtest.h>

namespace SetupTextTestsFile {
namespace {

using namespace Corvick;

SourceFreshness failing(const QString &id, std::optional<QString> error)
{
    SourceFreshness source;
    source.id = id;
    source.lastError = std::move(error);
    return source;
}

TEST(SourceSetupCardTest, FixOfEachError)
{
    using K = SourceSetupCard::Fix::Kind;
    struct Case
    {
        std::optional<QString> error;
        K kind;
        QString detail;
    };
    const QString longLine(300, QLatin1Char('x'));
    const QList<Case> cases{
        {"iMessage: grant Full Disk Access to Corvick", K::fullDiskAccess, ""},
        {"Calendar: authorization denied", K::fullDiskAccess, ""},
        {"Mail: unable to open database file", K::fullDiskAccess, ""},
        {"Mail: No Mail data on this computer (~/Library/Mail)", K::mailNotSetUp, ""},
        {"Mail.app has never run on this Mac", K::mailNotSetUp, ""}, // saved by earlier versions
        {"Authorization Denied", K::other, "Authorization Denied"},  // case-sensitive
        {"\n\nHTTP 500 from Quo\nsecond line", K::other, "HTTP 500 from Quo"},
        {longLine + "\nmore", K::other, QString(140, QLatin1Char('x'))},
        {std::nullopt, K::other, ""},
    };
    for (const Case &c : cases) {
        const SourceSetupCard::Fix fix = SourceSetupCard::fix(failing("quo", c.error));
        EXPECT_EQ(fix.kind, c.kind) << c.error.value_or("none").toStdString();
        EXPECT_EQ(fix.detail, c.detail) << c.error.value_or("none").toStdString();
    }
    // 140 characters, not UTF-16 units: a flag is one character.
    const QString flags = QString(200, QLatin1Char('a')).replace(0, 1, QStringLiteral("🇳🇱"));
    EXPECT_EQ(SourceSetupCard::fix(failing("quo", flags)).detail,
              QStringLiteral("🇳🇱") + QString(139, QLatin1Char('a')));
}

TEST(SourceSetupCardTest, TitleAndRows)
{
    EXPECT_EQ(SourceSetupCard::title({failing("imessage", "iMessage: grant Full Disk Access to Corvick")}),
              QStringLiteral("Corvick can't read Messages yet"));
    EXPECT_EQ(SourceSetupCard::title({failing("imessage", {}), failing("calendar", {}), failing("Mail", {})}),
              QStringLiteral("Corvick can't read Messages, Calendar or Mail yet"));

    const QList<SourceFreshness> sources{
        failing("imessage", "iMessage: grant Full Disk Access to Corvick"),
        failing("calendar", "Calendar: authorization denied"),
        failing("mail", "Mail.app has never run on this Mac"),
        failing("slack", "Reconnect Slack"),
        failing("basecamp", "HTTP 502"),
        failing("quo", "Request timed out"),
    };
    EXPECT_EQ(SourceSetupCard::blocked(sources).size(), 2);
    EXPECT_TRUE(SourceSetupCard::mailUnset(sources));
    const QList<SourceSetupCard::Row> rows = SourceSetupCard::rows(sources);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].title, QStringLiteral("Messages and Calendar can't be read"));
    EXPECT_EQ(rows[0].actions, (QStringList{"Show in file manager", "Reopen Corvick"}));
    EXPECT_EQ(rows[1].title, QStringLiteral("Mail isn't set up on this computer"));
    EXPECT_TRUE(rows[1].actions.isEmpty());
    EXPECT_EQ(rows[2].title, QStringLiteral("Slack stopped syncing"));
    EXPECT_EQ(rows[2].actions, QStringList{"Reconnect Slack"});
    EXPECT_EQ(rows[3].actions, QStringList{"Open work apps"});
    EXPECT_EQ(rows[3].workApp, QStringLiteral("Basecamp"));
    EXPECT_EQ(rows[4].title, QStringLiteral("Quo stopped syncing"));
    EXPECT_EQ(rows[4].detail, QStringLiteral("Request timed out"));
    EXPECT_TRUE(rows[4].actions.isEmpty());

    // An error that repeats the title gives only its rest as the detail.
    const QList<SourceSetupCard::Row> repeated =
        SourceSetupCard::rows({failing("Mail", "Mail stopped syncing. Check that Corvick can read the Mail folder."),
                               failing("quo", "Quo stopped syncing")});
    ASSERT_EQ(repeated.size(), 2);
    EXPECT_EQ(repeated[0].title, QStringLiteral("Mail stopped syncing"));
    EXPECT_EQ(repeated[0].detail, QStringLiteral("Check that Corvick can read the Mail folder."));
    EXPECT_EQ(repeated[1].detail, QString());

    const QList<SourceSetupCard::Row> mailOnly =
        SourceSetupCard::rows({failing("mail", "Mail: grant Full Disk Access to Corvick")});
    ASSERT_EQ(mailOnly.size(), 1);
    EXPECT_EQ(mailOnly[0].title, QStringLiteral("Mail can't be read"));
}

TEST(SetupTextTest, NamesLabelsAndSummaries)
{
    const QList<QPair<QString, QString>> names{
        {"contacts", "Contacts"}, {"imessage", "Messages"}, {"calendar", "Calendar"}, {"mail", "Mail"},
        {"slack", "Slack"},       {"basecamp", "Basecamp"}, {"quo", "Quo"},           {"fax", "Quo"}};
    for (const auto &[key, name] : names)
        EXPECT_EQ(SetupText::name(key), name) << key.toStdString();

    EXPECT_EQ(SetupText::mailAccountLabel(0), QStringLiteral("Mail"));
    EXPECT_EQ(SetupText::mailAccountLabel(1), QStringLiteral("Mail · 1 account"));
    EXPECT_EQ(SetupText::mailAccountLabel(4), QStringLiteral("Mail · 4 accounts"));

    EXPECT_EQ(SetupText::primaryLabel(SetupStep::welcome, true), QStringLiteral("Start setup"));
    EXPECT_EQ(SetupText::primaryLabel(SetupStep::notes, false), QStringLiteral("Continue"));
    EXPECT_EQ(SetupText::primaryLabel(SetupStep::ready, false), QStringLiteral("Start the first check"));
    EXPECT_EQ(SetupText::primaryLabel(SetupStep::ready, true), QStringLiteral("Done"));
    EXPECT_EQ(SetupText::title(SetupStep::access), QStringLiteral("Local databases"));

    EXPECT_EQ(SetupText::notesSummary({"/a/Zeta", "/b/Alpha/"}), QStringLiteral("Alpha, Zeta"));
    EXPECT_EQ(SetupText::notesSummary({}), QStringLiteral("Not connected. You can add a vault later."));
    EXPECT_EQ(SetupText::agentsSummary({"codex", "claude"}), QStringLiteral("Claude Code, Codex"));
    EXPECT_EQ(SetupText::agentsSummary({}), QStringLiteral("None found. You can install one later."));

    EXPECT_EQ(SetupText::shownPath("/home/ana/Library/Mail", "/home/ana"), QStringLiteral("~/Library/Mail"));
    EXPECT_EQ(SetupText::shownPath("/home/anabel/x", "/home/ana"), QStringLiteral("/home/anabel/x"));
}

TEST(SetupTextTest, RulesFolderChoicesAreOncePerNameInFileManagerOrder)
{
    const QMap<QString, QStringList> folders{
        {"/v1", {"Playbooks", "item10", "About"}}, {"/v2", {"Playbooks", "item9", "businesses"}}, {"/off", {"Hidden"}}};
    EXPECT_EQ(SetupText::rulesFolderChoices({"/v1", "/v2"}, folders),
              (QStringList{"About", "businesses", "item9", "item10", "Playbooks"}));
    EXPECT_TRUE(SetupText::rulesFolderChoices({}, folders).isEmpty());
}

} // namespace
} // namespace SetupTextTestsFile
