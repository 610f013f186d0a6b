// Reading and writing the triage and judging replies, and the two schema texts.
#include "CorvickCore/Triage/Triage.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace TriageReplyTestsFile {
namespace {

using namespace Corvick;

QJsonObject fullResult()
{
    return Json::parseObject(R"({"title":"Leak at 12 Elm","why":"Tenant reports a leak","action":"Call the plumber",
        "done_condition":"Leak fixed","urgency":"high","state":"needsYou","draft_reply":"On it","agent_task":"",
        "loop_id":"L1","project_id":"P1","place_id":"PL1","request_type":"maintenance",
        "wait_answer":{"kind":"yes","dependent_body":"Booked"},
        "when":{"kind":"appointment","starts_at":"2026-03-04T10:00:00-05:00","ends_at":null,"due_at":null,
                "evidence":"Wednesday at 10","date_only":false}})");
}

Triage::Result read(const QJsonObject &object)
{
    return Triage::Result::fromJson(object);
}

TEST(TriageReply, FullResultReadsAndWritesBack)
{
    const Triage::Result result = read(fullResult());
    EXPECT_EQ(result.loop_id, QStringLiteral("L1"));
    EXPECT_EQ(result.request_type, ModelRequestType{RequestType::maintenance});
    ASSERT_TRUE(result.when);
    EXPECT_EQ(result.when->evidence, QStringLiteral("Wednesday at 10"));
    EXPECT_FALSE(result.when->ends_at);
    EXPECT_EQ(result.when->date_only, false);
    ASSERT_TRUE(result.wait_answer);
    EXPECT_EQ(result.wait_answer->kind, WaitAnswer::Kind::yes);
    EXPECT_EQ(result.state, LoopState::needsYou);

    // What is written reads again to the same text; absent members are left out, not null.
    const QByteArray written = Json::compact(result.toJson());
    EXPECT_EQ(Json::compact(read(Json::parseObject(written)).toJson()), written);
    EXPECT_FALSE(written.contains("null"));
    EXPECT_TRUE(written.contains(R"("request_type":"maintenance")"));
}

TEST(TriageReply, OptionalMembersAbsentOrNull)
{
    const QStringList optional = {"loop_id", "project_id", "place_id", "request_type", "wait_answer", "when"};
    for (const bool asNull : {false, true}) {
        QJsonObject object = fullResult();
        for (const QString &key : optional) {
            if (asNull)
                object.insert(key, QJsonValue::Null);
            else
                object.remove(key);
        }
        const Triage::Result result = read(object);
        EXPECT_FALSE(result.loop_id || result.project_id || result.place_id || result.request_type ||
                     result.wait_answer || result.when)
            << (asNull ? "null" : "absent");
        EXPECT_EQ(result.title, QStringLiteral("Leak at 12 Elm"));
    }
}

TEST(TriageReply, RequiredMembersFailTheRead)
{
    for (const char *key :
         {"title", "why", "action", "done_condition", "urgency", "state", "draft_reply", "agent_task"}) {
        QJsonObject missing = fullResult();
        missing.remove(QLatin1String(key));
        EXPECT_THROW((void)read(missing), Json::JsonError) << key << " missing";
        QJsonObject null = fullResult();
        null.insert(QLatin1String(key), QJsonValue::Null);
        EXPECT_THROW((void)read(null), Json::JsonError) << key << " null";
        QJsonObject number = fullResult();
        number.insert(QLatin1String(key), 3);
        EXPECT_THROW((void)read(number), Json::JsonError) << key << " a number";
    }
}

TEST(TriageReply, LenientAndStrictWords)
{
    struct Case
    {
        const char *what;
        QString key;
        QJsonValue value;
        bool reads;
    };
    const QJsonObject onlyKindAndEvidence{{"kind", "deadline"}, {"evidence", "by Friday"}};
    const QJsonObject noEvidence{{"kind", "deadline"}, {"due_at", "2026-03-06T17:00:00Z"}};
    const QJsonObject unknownKind{{"kind", "someday"}, {"evidence", "by Friday"}};
    const Case cases[] = {
        {"an invented request type", "request_type", "estimate", true},
        {"a request type that is a number", "request_type", 3, false},
        {"an urgency outside the schema", "urgency", "whenever", true},
        {"a state the schema does not offer", "state", "working", true},
        {"a word that is no state", "state", "snoozed", false},
        {"a when with only kind and evidence", "when", onlyKindAndEvidence, true},
        {"a when without evidence", "when", noEvidence, false},
        {"a when of an unknown kind", "when", unknownKind, false},
        {"a wait answer of an unknown kind", "wait_answer", QJsonObject{{"kind", "maybe"}}, false},
    };
    for (const Case &c : cases) {
        QJsonObject object = fullResult();
        object.insert(c.key, c.value);
        if (c.reads)
            EXPECT_NO_THROW((void)read(object)) << c.what;
        else
            EXPECT_THROW((void)read(object), Json::JsonError) << c.what;
    }
    QJsonObject invented = fullResult();
    invented.insert("request_type", "estimate");
    EXPECT_EQ(read(invented).request_type, ModelRequestType{RequestType::other});
    QJsonObject urgency = fullResult();
    urgency.insert("urgency", "whenever");
    EXPECT_EQ(read(urgency).urgency, QStringLiteral("whenever"));
    EXPECT_EQ(read(QJsonObject(fullResult())).request_type->toJson(), QJsonValue("maintenance"));
}

TEST(TriageReply, ThreadsAndEventsReplies)
{
    const Triage::ThreadsReply threads = Triage::readThreads(R"({"threads":[{"id":"t1","loops":[]}]})");
    ASSERT_EQ(threads.threads.size(), 1);
    EXPECT_EQ(threads.threads.first().id, QStringLiteral("t1"));
    EXPECT_TRUE(threads.threads.first().loops.isEmpty());

    for (const char *bad : {R"({"threads":[{"id":"t1"}]})", R"({"threads":[{"loops":[]}]})", R"({})",
                            R"({"threads":[{"id":"t1","loops":[{"title":"x"}]}]})", R"([])", "not json"})
        EXPECT_THROW((void)Triage::readThreads(bad), Json::JsonError) << bad;

    const Triage::EventsReply events =
        Triage::readEvents(R"({"events":[{"id":"e1","important":true,"why":"Showing","prep":""}]})");
    ASSERT_EQ(events.events.size(), 1);
    EXPECT_TRUE(events.events.first().important);
    EXPECT_EQ(Json::compact(events.toJson()),
              QByteArray(R"({"events":[{"id":"e1","important":true,"prep":"","why":"Showing"}]})"));
    EXPECT_THROW((void)Triage::readEvents(R"({"events":[{"id":"e1","important":true,"why":"Showing"}]})"),
                 Json::JsonError);
    EXPECT_THROW((void)Triage::readEvents(R"({"events":[{"id":"e1","important":"yes","why":"","prep":""}]})"),
                 Json::JsonError);
}

TEST(TriageReply, SchemaTexts)
{
    EXPECT_EQ(Triage::schema().size(), 1655);
    EXPECT_EQ(Triage::eventSchema().size(), 267);
    for (const QString *text : {&Triage::schema(), &Triage::eventSchema()}) {
        // Compact: written again without white space, the text is unchanged apart from key order.
        EXPECT_FALSE(text->contains(u' '));
        EXPECT_NO_THROW((void)Json::parseObject(text->toUtf8()));
    }
    const QJsonObject loops = Json::parseObject(Triage::schema().toUtf8())
                                  .value("properties")
                                  .toObject()
                                  .value("threads")
                                  .toObject()
                                  .value("items")
                                  .toObject()
                                  .value("properties")
                                  .toObject()
                                  .value("loops")
                                  .toObject()
                                  .value("items")
                                  .toObject();
    EXPECT_EQ(loops.value("required").toArray(), QJsonArray({"title", "why", "action", "done_condition", "urgency",
                                                             "state", "draft_reply", "agent_task", "when"}));
    const QJsonObject properties = loops.value("properties").toObject();
    EXPECT_EQ(properties.size(), 14);
    EXPECT_EQ(properties.value("when").toObject().value("additionalProperties"), QJsonValue(false));
    EXPECT_EQ(properties.value("request_type").toObject().value("enum").toArray().last(), QJsonValue(QJsonValue::Null));
    // Only the when object closes its members.
    EXPECT_EQ(Triage::schema().count(QStringLiteral("additionalProperties")), 1);
    EXPECT_TRUE(Triage::schema().startsWith(QStringLiteral(R"({"type":"object","properties":{"threads":)")));
    EXPECT_TRUE(Triage::eventSchema().endsWith(
        QStringLiteral(R"("required":["id","important","why","prep"]}}},"required":["events"]})")));
}

} // namespace
} // namespace TriageReplyTestsFile
