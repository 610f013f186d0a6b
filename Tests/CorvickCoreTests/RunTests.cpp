// Agent runs: the legacy "flagID" key, required keys and the written form.
#include "CorvickCore/Domain/Run.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <gtest/gtest.h>

namespace RunTestsFile {
namespace {

using namespace Corvick;

QJsonObject fullRun()
{
    return Json::parseObject(R"({"id":"R1","loopID":"L1","runner":"claude","task":"Find the invoice",
        "state":"done","summary":"Found it","error":"none","startedAt":"2026-03-05T14:07:09Z",
        "endedAt":"2026-03-05T14:09:00Z","events":[{"at":"2026-03-05T14:07:10Z","kind":"tool","text":"Read a/b"}]})");
}

TEST(AgentRun, RoundTripsWithSortedKeysAndEscapedSlashes)
{
    const Corvick::Run run = Corvick::Run::fromJson(fullRun());
    EXPECT_EQ(run.loopID, QStringLiteral("L1"));
    ASSERT_EQ(run.events.size(), 1);
    EXPECT_EQ(run.events[0].text, QStringLiteral("Read a/b"));
    EXPECT_EQ(
        Json::store(run.toJson()),
        QByteArray(
            R"({"endedAt":"2026-03-05T14:09:00Z","error":"none","events":[{"at":"2026-03-05T14:07:10Z",)"
            R"("kind":"tool","text":"Read a\/b"}],"id":"R1","loopID":"L1","runner":"claude",)"
            R"("startedAt":"2026-03-05T14:07:09Z","state":"done","summary":"Found it","task":"Find the invoice"})"));
}

TEST(AgentRun, ReadsTheLegacyJobKeyAndNeverWritesIt)
{
    QJsonObject legacy = fullRun();
    legacy.remove(QStringLiteral("loopID"));
    legacy.insert(QStringLiteral("flagID"), QStringLiteral("F9"));
    const QJsonObject written = Corvick::Run::fromJson(legacy).toJson();
    EXPECT_EQ(written.value(QStringLiteral("loopID")).toString(), QStringLiteral("F9"));
    EXPECT_FALSE(written.contains(QStringLiteral("flagID")));

    QJsonObject both = fullRun();
    both.insert(QStringLiteral("flagID"), QStringLiteral("F9"));
    EXPECT_EQ(Corvick::Run::fromJson(both).loopID, QStringLiteral("L1"));
    both.insert(QStringLiteral("loopID"), QJsonValue::Null);
    EXPECT_EQ(Corvick::Run::fromJson(both).loopID, QStringLiteral("F9"));
}

TEST(AgentRun, RunningRunLeavesOutEndAndError)
{
    Corvick::Run run = Corvick::Run::fromJson(fullRun());
    run.endedAt.reset();
    run.error.reset();
    run.events.clear();
    const QJsonObject written = run.toJson();
    EXPECT_FALSE(written.contains(QStringLiteral("endedAt")));
    EXPECT_FALSE(written.contains(QStringLiteral("error")));
    EXPECT_EQ(written.value(QStringLiteral("events")).toArray().size(), 0);
    EXPECT_EQ(Corvick::Run::fromJson(written).events.size(), 0);
}

TEST(AgentRun, UnreadableRuns)
{
    const auto without = [](std::initializer_list<const char *> keys) {
        QJsonObject object = fullRun();
        for (const char *key : keys)
            object.remove(QString::fromLatin1(key));
        return object;
    };
    const auto with = [](const char *key, const QJsonValue &value) {
        QJsonObject object = fullRun();
        object.insert(QString::fromLatin1(key), value);
        return object;
    };
    const QJsonObject cases[] = {
        without({"loopID"}),
        without({"events"}),
        without({"summary"}),
        without({"startedAt"}),
        with("events", Json::parseArray(R"([{"at":"2026-03-05T14:07:10Z","kind":"tool"}])")),
        with("startedAt", 1772719629),
        with("error", 3),
        with("events", QJsonObject()),
    };
    for (const QJsonObject &object : cases)
        EXPECT_THROW((void)Corvick::Run::fromJson(object), Json::JsonError) << Json::compact(object).toStdString();
}

} // namespace
} // namespace RunTestsFile
