// The pure rules of waits, the answer and wait records, and step titles.
#include "CorvickCore/Ledger/StepTitle.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Waits/WaitAnswer.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"

#include <gtest/gtest.h>

namespace WaitPolicyTestsFile {
namespace {

using namespace Corvick;

const QTimeZone newYork("America/New_York");

QDateTime local(int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), newYork).toUTC();
}

std::string text(const QString &value)
{
    return value.toStdString();
}

TEST(WaitPolicy, AsksOnAQuestionMarkOrAWholeAskingPhrase)
{
    const struct
    {
        const char *text;
        bool asks;
    } cases[] = {
        {"Does Tuesday work?", true},
        {"Please send the invoice", true},
        {"Let me know", true},
        {"Can you come by", true},
        {"Can you confirm.", true},
        {"PLEASE APPROVE the work order", true},
        {"Send me your availability.", true},
        {"What times suit you", true},
        {"Is that ok?!", true},
        {"Thanks, see you then.", false},
        {"We got three quotes", false},
        {"See the timestamp", false},
        {"Quotes attached", false},
        {"", false},
        // A combining acute after "quote" is part of the word once composed (NFC): not the phrase.
        {"quote\u0301 ready", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WaitPolicy::asks(QString::fromUtf8(c.text)), c.asks) << c.text;
}

TEST(WaitPolicy, TitleNamesTheAwaitedThingBySubstring)
{
    const struct
    {
        const char *ask;
        const char *title;
    } cases[] = {
        {"Is it OK to start Monday", "Wait for Westside's approval"},
        {"Are you OK to proceed", "Wait for Westside's approval"},
        {"What times work", "Wait for Westside's times"},
        {"Send a quote", "Wait for Westside's estimate"},
        {"Thanks", "Wait for Westside's reply"},
        {"Come by sometime", "Wait for Westside's times"},
        {"I approved it, estimate next", "Wait for Westside's approval"},
        {"Your availability and an estimate", "Wait for Westside's times"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text(WaitPolicy::title(QString::fromUtf8(c.ask), QStringLiteral("Westside Plumbing"))), c.title)
            << c.ask;
}

TEST(WaitPolicy, ShortNameSplitsAtBlanksOnly)
{
    const struct
    {
        const char *name;
        const char *shortName;
    } cases[] = {
        {"Westside Plumbing", "Westside"},
        {"   Ann  Lee", "Ann"},
        {"", ""},
        {"   ", "   "},
        {"Ann\tLee", "Ann\tLee"},
        {"Ann\nLee", "Ann\nLee"},
        {"Zoë", "Zoë"},
        // A phone number names nobody by its first piece.
        {"(555) 123-0000", "(555) 123-0000"},
        {" +1 555 010 2000 ", "+1 555 010 2000"},
        {"Unit 4 (555)", "Unit"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text(WaitPolicy::shortName(QString::fromUtf8(c.name))), c.shortName) << c.name;
    EXPECT_EQ(text(WaitPolicy::dependentLine(QStringLiteral("Westside Plumbing"))), "Drafts when Westside replies");
}

TEST(WaitPolicy, OneLineJoinsWordsAndKeepsGraphemes)
{
    EXPECT_EQ(WaitPolicy::oneLine(QStringLiteral("  Yes,\tgo\r\n ahead \u00A0now\u2028then\u0085ok ")),
              QStringLiteral("Yes, go ahead now then ok"));
    EXPECT_EQ(WaitPolicy::oneLine(QStringLiteral(" \n\t ")), QString());

    QString paragraph;
    for (int i = 0; paragraph.size() < 500; ++i)
        paragraph += QStringLiteral("word%1\n").arg(i);
    const QString line = WaitPolicy::oneLine(paragraph);
    EXPECT_EQ(line.size(), 160);
    EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    EXPECT_TRUE(line.startsWith(QStringLiteral("word0 word1 word2")));

    // 170 flags of two code points each (four UTF-16 units): 160 characters, never a cut flag.
    QString flags;
    for (int i = 0; i < 170; ++i)
        flags += QStringLiteral("\U0001F1FA\U0001F1F8");
    const QString cut = WaitPolicy::oneLine(flags);
    EXPECT_EQ(Text::graphemeCount(cut), 160);
    EXPECT_EQ(cut.size(), 640);
}

TEST(WaitPolicy, NudgeTimes)
{
    using Role = Relationship::Role;
    const std::optional<Role> vendor = Role::vendor;
    const std::optional<Role> tenant = Role::tenant;
    const std::optional<Role> none;
    // Mon 2026-02-23 … Sun 2026-03-01, no clock change; spring forward on Sun 2026-03-08; fall back
    // on Sun 2026-11-01.
    const struct
    {
        std::optional<Role> role;
        QDateTime asked;
        QDateTime nudge;
    } cases[] = {
        {vendor, local(2026, 2, 24, 13), local(2026, 2, 24, 17)},
        // Tuesday 15:30: 1.5 h on Tuesday, 2.5 h from 09:00 on Wednesday.
        {vendor, local(2026, 2, 24, 15, 30), local(2026, 2, 25, 11, 30)},
        {vendor, local(2026, 2, 24, 7), local(2026, 2, 24, 13)},
        {vendor, local(2026, 2, 24, 17), local(2026, 2, 25, 13)},
        {vendor, local(2026, 2, 27, 16), local(2026, 3, 2, 12)},
        {vendor, local(2026, 2, 28, 11), local(2026, 3, 2, 13)},
        {vendor, local(2026, 3, 1, 23), local(2026, 3, 2, 13)},
        {tenant, local(2026, 2, 24, 7), local(2026, 2, 25, 9)},
        {none, local(2026, 2, 24, 8), local(2026, 2, 25, 9)},
        {tenant, local(2026, 2, 27, 10), local(2026, 3, 2, 9)},
        {none, local(2026, 3, 1, 23), local(2026, 3, 2, 9)},
        // Across the spring-forward weekend: local hours hold, the UTC offset changes.
        {vendor, local(2026, 3, 6, 16), local(2026, 3, 9, 12)},
        {tenant, local(2026, 3, 6, 10), local(2026, 3, 9, 9)},
        {vendor, local(2026, 3, 7, 11), local(2026, 3, 9, 13)},
        // Across the fall-back weekend.
        {vendor, local(2026, 10, 30, 16), local(2026, 11, 2, 12)},
        {tenant, local(2026, 10, 31, 10), local(2026, 11, 2, 9)},
        // Time is counted to the millisecond: a quarter second past 13:00 leaves a quarter second
        // of the four hours for the next morning.
        {vendor, local(2026, 2, 24, 13).addMSecs(250), local(2026, 2, 25, 9).addMSecs(250)},
    };
    for (const auto &c : cases) {
        const QDateTime nudge = WaitPolicy::nudgeAt(c.role, c.asked, newYork);
        EXPECT_EQ(nudge, c.nudge) << text(c.asked.toTimeZone(newYork).toString(Qt::ISODate)) << " -> "
                                  << text(nudge.toTimeZone(newYork).toString(Qt::ISODate));
    }
    EXPECT_EQ(local(2026, 3, 9, 12).toUTC().time().hour(), 16) << "the Monday after the change is on EDT";
}

TEST(WaitPolicy, StatusLines)
{
    Step step;
    step.kind = StepKind::wait;
    step.status = QStringLiteral("watching");
    const QDateTime now = local(2026, 2, 24, 16);
    EXPECT_EQ(text(WaitPolicy::statusLine(step, now, newYork)), "Waiting for a reply");

    step.wait = StepWait{QStringLiteral("P1"),
                         QStringLiteral("Westside Plumbing"),
                         QStringLiteral("Is it OK to start Monday?"),
                         local(2026, 2, 24, 15, 5),
                         local(2026, 2, 25, 9),
                         QStringLiteral("S1"),
                         QStringLiteral("texts and email"),
                         std::nullopt,
                         std::nullopt,
                         std::nullopt,
                         std::nullopt};
    EXPECT_EQ(text(WaitPolicy::statusLine(step, now, newYork)),
              "Watching Westside's texts and email \u00B7 asked 3:05 PM \u00B7 nudge Wed 9 AM if no reply.");
    step.wait->nudgeAt = local(2026, 2, 25, 9, 30);
    EXPECT_EQ(text(WaitPolicy::statusLine(step, now, newYork)),
              "Watching Westside's texts and email \u00B7 asked 3:05 PM \u00B7 nudge Wed 9:30 AM if no reply.");

    // From the nudge time on, also once a nudge draft exists.
    step.wait->nudgeStepID = QStringLiteral("nudge:wait:S1:X");
    EXPECT_EQ(text(WaitPolicy::statusLine(step, local(2026, 2, 25, 9, 30), newYork)),
              "No reply from Westside since 3:05 PM");

    step.status = QStringLiteral("resolved");
    step.wait->resolvedAt = local(2026, 2, 25, 10, 12);
    EXPECT_EQ(text(WaitPolicy::statusLine(step, now, newYork)), "Westside replied 10:12 AM: \u201C\u201D");
    step.wait->answerQuote = QStringLiteral("Yes,\n go ahead");
    EXPECT_EQ(text(WaitPolicy::statusLine(step, now, newYork)), "Westside replied 10:12 AM: \u201CYes, go ahead\u201D");

    step.status = QStringLiteral("cancelled");
    EXPECT_EQ(text(WaitPolicy::statusLine(step, now, newYork)), "Wait ended");
}

TEST(WaitAnswer, JsonForm)
{
    const WaitAnswer unclear = WaitAnswer::fromJson(Json::parseObject(R"({"kind":"unclear"})"));
    EXPECT_EQ(unclear, (WaitAnswer{WaitAnswer::Kind::unclear, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(Json::compact(unclear.toJson()), QByteArray(R"({"kind":"unclear"})"));

    const WaitAnswer nulls = WaitAnswer::fromJson(
        Json::parseObject(R"({"kind":"no","dependent_body":null,"dependent_title":null,"reply_body":null,"x":1})"));
    EXPECT_EQ(nulls, (WaitAnswer{WaitAnswer::Kind::no, std::nullopt, std::nullopt, std::nullopt}));

    const WaitAnswer full{WaitAnswer::Kind::question, QStringLiteral("b"), QStringLiteral("t"), QStringLiteral("r")};
    EXPECT_EQ(Json::compact(full.toJson()),
              QByteArray(R"({"dependent_body":"b","dependent_title":"t","kind":"question","reply_body":"r"})"));
    EXPECT_EQ(WaitAnswer::fromJson(full.toJson()), full);

    for (const char *bad :
         {R"({"kind":"maybe"})", R"({"kind":"Yes"})", R"({})", R"({"kind":1})", R"({"kind":"yes","reply_body":3})"})
        EXPECT_THROW((void)WaitAnswer::fromJson(Json::parseObject(bad)), Json::JsonError) << bad;
}

TEST(StepWait, OptionalKeysOnlyWhenPresent)
{
    const QJsonObject nulls = Json::parseObject(
        R"({"partyID":"p","name":"Bo","asked":"When?","askedAt":"2026-03-05T14:07:09Z","nudgeAt":"2026-03-06T14:00:00Z",
            "askStepID":"S0","channels":"texts","resolvedAt":null,"answerMessageID":null,"answerQuote":null,
            "nudgeStepID":null})");
    const StepWait read = StepWait::fromJson(nulls);
    EXPECT_FALSE(read.resolvedAt || read.answerMessageID || read.answerQuote || read.nudgeStepID);
    EXPECT_EQ(read.toJson().keys().size(), 7);

    StepWait full = read;
    full.resolvedAt = QDateTime(QDate(2026, 3, 5), QTime(15, 0, 1, 900), Qt::UTC);
    full.answerMessageID = QStringLiteral("m");
    full.answerQuote = QStringLiteral("q");
    full.nudgeStepID = QStringLiteral("n");
    const StepWait again = StepWait::fromJson(full.toJson());
    EXPECT_EQ(again.resolvedAt, QDateTime(QDate(2026, 3, 5), QTime(15, 0, 1), Qt::UTC)) << "whole seconds";
    EXPECT_EQ(again.toJson(), full.toJson());

    QJsonObject missing = nulls;
    missing.remove(QStringLiteral("channels"));
    EXPECT_THROW((void)StepWait::fromJson(missing), Json::JsonError);
}

TEST(StepPresentation, Title)
{
    const auto make = [](StepKind kind, const char *status, const char *channel, const char *to, const char *subject,
                         std::optional<QString> title = std::nullopt) {
        Step step;
        step.kind = kind;
        step.status = QString::fromUtf8(status);
        step.channel = *channelFromWord(QString::fromUtf8(channel));
        step.to = QString::fromUtf8(to);
        step.subject = QString::fromUtf8(subject);
        step.title = std::move(title);
        return step;
    };
    const struct
    {
        Step step;
        const char *title;
    } cases[] = {
        {make(StepKind::draft, "pending", "text", "+15550001111", "Hi", QString()), ""},
        {make(StepKind::draft, "pending", "text", "", "", QStringLiteral("Mine")), "Mine"},
        {make(StepKind::draft, "pending", "", "+15550001111", "Hi"), "Text +15550001111"},
        {make(StepKind::draft, "stale", "email", "", "Hi"), "Email draft"},
        {make(StepKind::draft, "pending", "email", "a@b.co", ""), "Email a@b.co"},
        {make(StepKind::draft, "pending", "", "", ""), "Text draft"},
        {make(StepKind::draft, "pending", "slack", "C1", ""), "Reply in Slack"},
        {make(StepKind::draft, "pending", "basecamp", "", ""), "Reply in Basecamp"},
        {make(StepKind::draft, "later", "text", "+15550001111", "Roof quote"), "Roof quote"},
        {make(StepKind::draft, "later", "text", "+15550001111", ""), "Draft"},
        {make(StepKind::question, "pending", "", "", ""), "Question"},
        {make(StepKind::result, "pending", "", "", ""), "Result"},
        {make(StepKind::wait, "watching", "", "", ""), "Wait"},
        {make(StepKind::result, "pending", "", "", "Findings"), "Findings"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text(StepPresentation::title(c.step)), c.title) << c.title;
}

} // namespace
} // namespace WaitPolicyTestsFile
