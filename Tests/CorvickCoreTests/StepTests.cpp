// Steps: approval and dependency tests, recipient checks and the JSON form.
#include "CorvickCore/Domain/Step.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <gtest/gtest.h>

namespace StepTestsFile {
namespace {

using namespace Corvick;

const char *minimalStep = R"({"kind":"draft","revision":1,"dependsOn":[],"sender":"","destinations":[],
  "conversationVersion":0,"id":"S1","channel":"text","to":"","subject":"","body":"Hi","why":"","by":"Draft","status":"pending"})";

Step step(StepKind kind, const char *status)
{
    Step s;
    s.kind = kind;
    s.status = QString::fromLatin1(status);
    return s;
}

TEST(Step, ApprovalAndDependencies)
{
    struct Case
    {
        StepKind kind;
        const char *status;
        bool awaits;
        bool completes;
    };
    const Case cases[] = {
        {StepKind::wait, "pending", false, false},  {StepKind::draft, "failed", true, false},
        {StepKind::draft, "pending", true, false},  {StepKind::question, "answered", false, false},
        {StepKind::result, "sent", false, true},    {StepKind::question, "resolved", false, false},
        {StepKind::wait, "resolved", false, true},  {StepKind::wait, "doneByYou", false, true},
        {StepKind::draft, "Pending", false, false},
    };
    for (const Case &c : cases) {
        const Step s = step(c.kind, c.status);
        EXPECT_EQ(s.awaitsApproval(), c.awaits) << toWord(c.kind).toStdString() << " " << c.status;
        EXPECT_EQ(s.completesDependency(), c.completes) << toWord(c.kind).toStdString() << " " << c.status;
    }
}

TEST(Step, ValidRecipient)
{
    struct Case
    {
        const char *channel;
        QString to;
        std::optional<QString> conversationID;
        bool valid;
    };
    const std::optional<QString> none;
    const Case cases[] = {
        {"text", QStringLiteral(" +1 (555) 010-0123 "), none, true},
        {"text", QStringLiteral("555-0100"), none, false},
        {"text", QStringLiteral(".........."), none, false}, // fits the pattern, but has no phone key
        {"text", QStringLiteral("55501001234567890"), none, false},
        {"text", QStringLiteral("\t5550100123\u3000"), none, true},
        {"text", QStringLiteral("5550100123\n"), none, true}, // "$" allows one final line break
        {"text", QStringLiteral("5550100123\r\n"), none, true},
        {"text", QStringLiteral("5550100123\n\n"), none, false},
        {"text", QStringLiteral("٥٥٥٠١٠٠١٢٣"), none, false}, // the pattern wants ASCII digits
        {"email", QStringLiteral("ann@example.co"), none, true},
        {"email", QStringLiteral("ann@example"), none, false},
        {"email", QStringLiteral("ann @example.co"), none, false},
        {"email", QStringLiteral("ann@ex@ample.co"), none, false},
        {"email", QStringLiteral("ann@example.co\u2028"), none, true},
        {"", QStringLiteral("ann@example.co"), none, false}, // no channel is tested as a phone number
        {"", QStringLiteral("555 010 0123"), none, true},
        {"slack", QStringLiteral("#crew"), QStringLiteral("basecamp:1"), false},
        {"slack", QStringLiteral("#crew"), QStringLiteral("slack:T1:C1"), true},
        {"slack", QStringLiteral("   "), QStringLiteral("slack:T1:C1"), false},
        {"slack", QStringLiteral("#crew"), none, false},
        {"basecamp", QStringLiteral("Office"), QStringLiteral("basecamp:9"), true},
    };
    for (const Case &c : cases) {
        Step s = step(StepKind::draft, "pending");
        s.channel = *channelFromWord(QString::fromLatin1(c.channel));
        s.to = c.to;
        s.conversationID = c.conversationID;
        EXPECT_EQ(Step::validRecipient(s), c.valid) << c.channel << " [" << c.to.toStdString() << "]";
    }
}

TEST(Step, JsonForm)
{
    const Step minimal = Step::fromJson(Json::parseObject(minimalStep));
    EXPECT_FALSE(minimal.newRecipient);
    EXPECT_FALSE(minimal.title);
    EXPECT_FALSE(minimal.wait);
    EXPECT_EQ(minimal.toJson(), Json::parseObject(minimalStep));

    QJsonObject full = Json::parseObject(minimalStep);
    full.insert(QStringLiteral("kind"), QStringLiteral("wait"));
    full.insert(QStringLiteral("wait"), Json::parseObject(R"({"partyID":"p","name":"Bo","asked":"When?",
        "askedAt":"2026-03-05T14:07:09Z","nudgeAt":"2026-03-07T14:07:09Z","askStepID":"S0","channels":"text",
        "answerQuote":"Tuesday"})"));
    full.insert(QStringLiteral("partyVersions"), Json::parseObject(R"({"c1":4})"));
    full.insert(QStringLiteral("partyActivityAt"), Json::parseObject(R"({"c1":"2026-03-05T14:07:09Z"})"));
    full.insert(QStringLiteral("newRecipient"), false);
    full.insert(QStringLiteral("createdAt"), QStringLiteral("2026-03-05T14:07:09Z"));
    full.insert(QStringLiteral("conversationID"), QStringLiteral("quo:L1:5550100123"));
    EXPECT_EQ(Step::fromJson(full).toJson(), full);

    // The channel's word is its stored form, the empty one a step that sends on nothing.
    for (const auto &[word, channel] :
         {std::pair{"text", Channel::text}, std::pair{"email", Channel::email}, std::pair{"slack", Channel::slack},
          std::pair{"basecamp", Channel::basecamp}, std::pair{"", Channel::none}}) {
        QJsonObject object = Json::parseObject(minimalStep);
        object.insert(QStringLiteral("channel"), QString::fromLatin1(word));
        const Step read = Step::fromJson(object);
        EXPECT_EQ(read.channel, channel) << word;
        EXPECT_EQ(read.toJson(), object) << word;
    }
    // Earlier versions kept the agent's own word for a draft's channel; such a step still reads,
    // and sends as the text it was always taken for.
    for (const char *word : {"imessage", "Email", "sms"}) {
        QJsonObject object = Json::parseObject(minimalStep);
        object.insert(QStringLiteral("channel"), QString::fromLatin1(word));
        EXPECT_EQ(Step::fromJson(object).channel, Channel::text) << word;
    }

    const auto without = [](const char *key) {
        QJsonObject o = Json::parseObject(minimalStep);
        o.remove(QString::fromLatin1(key));
        return o;
    };
    const auto with = [](const char *key, const QJsonValue &value) {
        QJsonObject o = Json::parseObject(minimalStep);
        o.insert(QString::fromLatin1(key), value);
        return o;
    };
    const QJsonObject bad[] = {
        without("by"),
        without("revision"),
        with("kind", QStringLiteral("note")),
        with("revision", 1.5),
        with("wait", Json::parseObject(R"({"partyID":"p"})")),
        with("partyVersions", Json::parseObject(R"({"c":"4"})")),
        with("createdAt", QStringLiteral("2026-03-05")),
        with("dependsOn", QJsonArray{1}),
        with("channel", 3),
    };
    for (const QJsonObject &object : bad)
        EXPECT_THROW((void)Step::fromJson(object), Json::JsonError) << Json::compact(object).toStdString();
}

} // namespace
} // namespace StepTestsFile
