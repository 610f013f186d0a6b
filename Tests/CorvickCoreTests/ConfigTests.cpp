// config.json: defaults, corrections, rejections and the VIP index.
#include "CorvickCore/Domain/Config.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <gtest/gtest.h>

namespace ConfigTestsFile {
namespace {

using namespace Corvick;

TEST(Config, EmptyObjectAndNullsGiveTheDefaults)
{
    for (const char *text : {"{}", R"({"pollSeconds":null,"model":null,"agentAllowedTools":null,"vips":null})"}) {
        const ConfigReading reading = Config::read(text);
        ASSERT_FALSE(reading.error) << text;
        EXPECT_EQ(reading.config.pollSeconds, 120);
        EXPECT_EQ(reading.config.model, QStringLiteral("sonnet"));
        EXPECT_EQ(reading.config.scanModel, QStringLiteral("haiku"));
        EXPECT_EQ(reading.config.agentAllowedTools.size(), 18);
        EXPECT_EQ(reading.config.agentAllowedTools.first(), QStringLiteral("Read"));
        EXPECT_TRUE(reading.config.quoWebURL.startsWith(QStringLiteral("https://")));
    }
}

// Keys that don't count as written are named, and the settings still apply: a repeated key, an
// unknown key close to a setting's name, a key holding a NUL. Keys unlike any setting (kept for a
// newer program) and nested keys are no one's mistake.
TEST(Config, KeysThatDontCountAsWrittenAreNamed)
{
    struct Case
    {
        QByteArray text;
        QString warning; // empty: none
    };
    const QList<Case> cases{
        {R"({"model":"opus","pollSeconds":60})", {}},
        {R"({"futureSetting":true,"vips":[{"handles":["a"],"name":"A","note":"","model":1}]})", {}},
        {R"({"model":"opus", "model" : "haiku"})",
         QStringLiteral(R"("model" is given 2 times, and only the last one counts)")},
        {R"({"claudepath":"/opt/claude"})",
         QStringLiteral(R"("claudepath" isn't a setting, so it is ignored (did you mean "claudePath"?))")},
        {R"({"pollSecond":60,"lookbakHours":12})",
         QStringLiteral(R"("pollSecond" isn't a setting, so it is ignored (did you mean "pollSeconds"?); )"
                        R"("lookbakHours" isn't a setting, so it is ignored (did you mean "lookbackHours"?))")},
        {"{\"claude\\u0000Path\":\"/opt/claude\"}",
         QStringLiteral("\"claude") + QChar(0) + QStringLiteral(R"(Path" holds a NUL character, so it is ignored)")},
        {R"({"cl\"a,{ude":1,"x":{"model":1,"model":2}})", {}},
    };
    for (const Case &c : cases) {
        const ConfigReading reading = Config::read(c.text);
        ASSERT_FALSE(reading.error) << c.text.constData();
        EXPECT_EQ(reading.warning.value_or(QString()), c.warning) << c.text.constData();
    }
    // The last of a repeated key is the one in effect, as the warning says.
    EXPECT_EQ(Config::read(R"({"model":"opus","model":"haiku"})").config.model, QStringLiteral("haiku"));
}

// The local databases are off by default; a switch the owner wrote, either way, is kept.
TEST(Config, LocalDatabasesAreOffUnlessSwitchedOn)
{
    struct Case
    {
        const char *text;
        bool imessage, calendar, mail, quo;
    };
    const Case cases[] = {
        {"{}", false, false, false, true},
        {R"({"imessage":null,"calendar":null,"mail":null})", false, false, false, true},
        {R"({"imessage":true})", true, false, false, true},
        {R"({"calendar":true,"mail":true,"quo":false})", false, true, true, false},
        {R"({"imessage":false,"calendar":false,"mail":false})", false, false, false, true},
    };
    for (const Case &c : cases) {
        const ConfigReading reading = Config::read(c.text);
        ASSERT_FALSE(reading.error) << c.text;
        EXPECT_EQ(reading.config.imessage, c.imessage) << c.text;
        EXPECT_EQ(reading.config.calendar, c.calendar) << c.text;
        EXPECT_EQ(reading.config.mail, c.mail) << c.text;
        EXPECT_EQ(reading.config.quo, c.quo) << c.text;
        // Written back, the owner's switches stay as they were.
        const Config again = Config::fromJson(reading.config.toJson());
        EXPECT_EQ(again.imessage, c.imessage) << c.text;
        EXPECT_EQ(again.mail, c.mail) << c.text;
    }
}

// Each switch is stored under its source's word, survives being written back, and is what `reads`
// answers for that source alone, by value or by freshness id in any letter case; the sources
// without a switch, and ids naming none, are always read.
TEST(Config, EachSwitchGatesItsOwnSource)
{
    const Source all[] = {Source::imessage, Source::quo,   Source::calendar,
                          Source::mail,     Source::slack, Source::basecamp};
    const Source switched[] = {Source::imessage, Source::quo, Source::calendar, Source::mail};
    EXPECT_EQ(Config::switchedSources(), (QList<Source>{Source::imessage, Source::calendar, Source::mail, Source::quo}))
        << "the order setup lists them in";
    for (const Source off : switched) {
        QJsonObject text{{QStringLiteral("imessage"), true},
                         {QStringLiteral("quo"), true},
                         {QStringLiteral("calendar"), true},
                         {QStringLiteral("mail"), true}};
        text.insert(toWord(off), false);
        const Config config = Config::fromJson(Config::fromJson(text).toJson());
        for (const char *key : {"imessage", "quo", "calendar", "mail"})
            EXPECT_EQ(config.toJson().value(QString::fromLatin1(key)).toBool(), toWord(off) != QLatin1String(key))
                << key << " with " << toWord(off).toStdString() << " off";
        for (const Source source : all) {
            EXPECT_EQ(config.reads(source), source != off) << toWord(source).toStdString();
            EXPECT_EQ(config.reads(toWord(source).toUpper()), source != off) << toWord(source).toStdString();
        }
        EXPECT_TRUE(config.reads(QStringLiteral("projects")));
    }
}

TEST(Config, PollSecondsIsFlooredAtThirty)
{
    const std::pair<const char *, qint64> cases[] = {{"10", 30}, {"0", 30},  {"-5", 30}, {"29", 30},
                                                     {"30", 30}, {"31", 31}, {"45", 45}};
    for (const auto &[value, expected] : cases) {
        const ConfigReading reading = Config::read(QByteArray(R"({"pollSeconds":)") + value + "}");
        ASSERT_FALSE(reading.error);
        EXPECT_EQ(reading.config.pollSeconds, expected) << value;
    }
}

TEST(Config, EmptyToolListIsKept)
{
    const ConfigReading reading = Config::read(R"({"agentAllowedTools":[]})");
    ASSERT_FALSE(reading.error);
    EXPECT_TRUE(reading.config.agentAllowedTools.isEmpty());
    EXPECT_EQ(Config::fromJson(reading.config.toJson()).agentAllowedTools.size(), 0);
}

TEST(Config, WrongTypesMakeTheFileUnreadable)
{
    const char *cases[] = {
        R"({"pollSeconds":"120"})",
        R"({"pollSeconds":120.5})",
        R"({"imessage":"yes"})",
        R"({"vips":[{"name":"Ann","handles":[]}]})",
        R"({"vips":[{"name":"Ann","note":"","handles":[5]}]})",
        R"({"workApps":{"slack":[]}})",
        R"({"workApps":{"slack":[{"id":"T1","name":"Crew","userID":"U1"}],"basecamp":[]}})",
        R"({"agentAllowedTools":"Read"})",
        R"([])",
        "{",
    };
    for (const char *text : cases) {
        const ConfigReading reading = Config::read(text);
        EXPECT_TRUE(reading.error) << text;
        EXPECT_EQ(reading.config.pollSeconds, 120) << text;
    }
}

TEST(Config, DefaultRecordIsWrittenWithoutTheAbsentKeys)
{
    const QJsonObject written = Config().toJson();
    for (const char *key : {"quoApiKey", "workApps", "codexPath", "claudePath", "agentModel"})
        EXPECT_FALSE(written.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(written.size(), 16);
    EXPECT_EQ(written.value(QStringLiteral("pollSeconds")).toInteger(), 120);
    EXPECT_TRUE(written.value(QStringLiteral("quo")).toBool());
    for (const char *key : {"imessage", "calendar", "mail"})
        EXPECT_FALSE(written.value(QString::fromLatin1(key)).toBool()) << key;

    Config full;
    full.workApps =
        WorkApps{{{QStringLiteral("T1"), QStringLiteral("Crew"), QStringLiteral("U1"), QStringLiteral("me")}},
                 {{QStringLiteral("99"), QStringLiteral("Office")}},
                 QStringLiteral("client")};
    full.quoApiKey = QStringLiteral("k");
    full.agentModel = QStringLiteral("opus");
    full.vips = {{QStringLiteral("Ann"), QStringLiteral("landlord"), {QStringLiteral("+1 555 010 0123")}}};
    const QByteArray text = Json::compact(full.toJson());
    EXPECT_EQ(Json::compact(Config::fromJson(Json::parseObject(text)).toJson()), text);
}

TEST(Config, VipIndex)
{
    Config config;
    config.vips = {
        {QStringLiteral("Ann"),
         QStringLiteral("landlord"),
         {QStringLiteral("+1 (555) 010-0123"), QStringLiteral("Ann.Lee@Example.COM"), QStringLiteral("Ext 12")}},
        {QStringLiteral("Bo"), QString(), {QStringLiteral("bo@example.com")}},
        {QStringLiteral("Cy"), QString(), {QStringLiteral("555.010.0123")}},
    };
    const QMap<QString, QString> index = config.vipIndex();
    EXPECT_EQ(index.value(QStringLiteral("ann.lee@example.com")), QStringLiteral("Ann: landlord"));
    EXPECT_EQ(index.value(QStringLiteral("Ext 12")), QStringLiteral("Ann: landlord"));
    EXPECT_EQ(index.value(QStringLiteral("bo@example.com")), QStringLiteral("Bo"));
    // A later VIP with the same number wins.
    EXPECT_EQ(index.value(QStringLiteral("5550100123")), QStringLiteral("Cy"));
    EXPECT_EQ(index.size(), 4);
}

} // namespace
} // namespace ConfigTestsFile
