// The reply records of triage and judging, their JSON forms and the two schema texts.
#include "CorvickCore/Triage/Triage.hpp"

#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

// Turns the records of a triage or judging reply into JSON and back, and holds the schema texts
// that describe those replies. readThreads and readEvents parse the bytes into one object and pass
// it down level by level: a ThreadsReply holds ThreadResults, which hold Results, while an
// EventsReply holds EventResults. The toJson methods build the same nesting in the other
// direction. The readers never consult the schema texts, so a key that is renamed or added has to
// be changed in fromJson, toJson and the schema alike.
QJsonValue ModelRequestType::toJson() const
{
    return toWord(value);
}

// A word that requestTypeFromWord does not know becomes RequestType::other instead of failing, so
// one unfamiliar kind does not cost the whole reply.
ModelRequestType ModelRequestType::fromJson(const QJsonValue &value)
{
    const QString word = Json::asString(value, u"request_type");
    return {requestTypeFromWord(word).value_or(RequestType::other)};
}

Triage::Result Triage::Result::fromJson(const QJsonObject &object)
{
    Result result;
    if (const auto when = Json::optionalObject(object, u"when"))
        result.when = TriageWhen::fromJson(*when);
    if (const auto answer = Json::optionalObject(object, u"wait_answer"))
        result.wait_answer = WaitAnswer::fromJson(*answer);
    // An absent key reads as undefined and an explicit null as null. Both must be tested, since
    // either one leaves request_type unset, which differs from the value "other" given to an
    // unknown word.
    const QJsonValue requestType = object.value(QStringLiteral("request_type"));
    if (!requestType.isUndefined() && !requestType.isNull())
        result.request_type = ModelRequestType::fromJson(requestType);
    result.loop_id = Json::optionalString(object, u"loop_id");
    result.title = Json::requireString(object, u"title");
    result.why = Json::requireString(object, u"why");
    result.project_id = Json::optionalString(object, u"project_id");
    result.place_id = Json::optionalString(object, u"place_id");
    result.action = Json::requireString(object, u"action");
    result.done_condition = Json::requireString(object, u"done_condition");
    // Urgency stays plain text, so the three words listed in the schema are not enforced here. The
    // state on the next line is converted through loopStateFromWord instead.
    result.urgency = Json::requireString(object, u"urgency");
    result.state = Json::requireEnum<LoopState>(object, u"state", loopStateFromWord);
    result.draft_reply = Json::requireString(object, u"draft_reply");
    result.agent_task = Json::requireString(object, u"agent_task");
    return result;
}

QJsonObject Triage::Result::toJson() const
{
    // These eight keys are written every time, even when their text is empty, because fromJson
    // requires each of them when the record is read back.
    QJsonObject object{{QStringLiteral("title"), title},
                       {QStringLiteral("why"), why},
                       {QStringLiteral("action"), action},
                       {QStringLiteral("done_condition"), done_condition},
                       {QStringLiteral("urgency"), urgency},
                       {QStringLiteral("state"), toWord(state)},
                       {QStringLiteral("draft_reply"), draft_reply},
                       {QStringLiteral("agent_task"), agent_task}};
    // An unset when, wait_answer or request_type leaves its key out of the object and writes no
    // null; fromJson takes a missing key as unset again.
    if (when)
        object.insert(QStringLiteral("when"), when->toJson());
    if (wait_answer)
        object.insert(QStringLiteral("wait_answer"), wait_answer->toJson());
    if (request_type)
        object.insert(QStringLiteral("request_type"), request_type->toJson());
    Json::putOptional(object, QStringLiteral("loop_id"), loop_id);
    Json::putOptional(object, QStringLiteral("project_id"), project_id);
    Json::putOptional(object, QStringLiteral("place_id"), place_id);
    return object;
}

Triage::ThreadResult Triage::ThreadResult::fromJson(const QJsonObject &object)
{
    // The values are matched to the members by position, and a braced list is evaluated left to
    // right, so the id is checked before the loops are read.
    return {Json::requireString(object, u"id"), Coding::requireList<Result>(object, u"loops")};
}

QJsonObject Triage::ThreadResult::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("loops"), Coding::toArray(loops)}};
}

Triage::ThreadsReply Triage::ThreadsReply::fromJson(const QJsonObject &object)
{
    return {Coding::requireList<ThreadResult>(object, u"threads")};
}

QJsonObject Triage::ThreadsReply::toJson() const
{
    return {{QStringLiteral("threads"), Coding::toArray(threads)}};
}

Triage::EventResult Triage::EventResult::fromJson(const QJsonObject &object)
{
    // Position alone decides which member gets which value. Three of the four are text, so
    // swapping two of them, such as why and prep, would still compile and quietly mix them up.
    return {Json::requireString(object, u"id"), Json::requireBool(object, u"important"),
            Json::requireString(object, u"why"), Json::requireString(object, u"prep")};
}

QJsonObject Triage::EventResult::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("important"), important},
            {QStringLiteral("why"), why},
            {QStringLiteral("prep"), prep}};
}

Triage::EventsReply Triage::EventsReply::fromJson(const QJsonObject &object)
{
    return {Coding::requireList<EventResult>(object, u"events")};
}

QJsonObject Triage::EventsReply::toJson() const
{
    return {{QStringLiteral("events"), Coding::toArray(events)}};
}

Triage::ThreadsReply Triage::readThreads(const QByteArray &bytes)
{
    // Nothing is caught here: a failure in parsing or in any nested record leaves through this
    // call, and the caller gets either the complete reply or no reply.
    return ThreadsReply::fromJson(Json::parseObject(bytes));
}

Triage::EventsReply Triage::readEvents(const QByteArray &bytes)
{
    return EventsReply::fromJson(Json::parseObject(bytes));
}

const QString &Triage::schema()
{
    // The text is built on the first call and kept until the program ends, so the returned
    // reference stays valid. The adjacent raw literals are joined with nothing between them, so a
    // piece may stop in the middle of an object and only the joined text is valid JSON. In a loop,
    // "when" must be present but may be null, while "loop_id" or "wait_answer" may be left out
    // altogether. The enum of "request_type" has to list null itself, because a value must satisfy
    // both the type and the enum.
    static const QString text = QStringLiteral(
        R"({"type":"object","properties":{"threads":{"type":"array","items":{"type":"object","properties":{"id":{"type":"string"},)"
        R"("loops":{"type":"array","items":{"type":"object","properties":{"wait_answer":{"type":["object","null"],"properties":)"
        R"({"kind":{"type":"string","enum":["yes","no","question","unclear"]},"dependent_body":{"type":["string","null"]},)"
        R"("dependent_title":{"type":["string","null"]},"reply_body":{"type":["string","null"]}},"required":["kind"]},)"
        R"("request_type":{"type":["string","null"],"enum":["thirdPartyDecision","vendorEstimate","maintenance",)"
        R"("quoteRequest","payment","scheduling","complaint","notice","callback","legal","other",null]},)"
        R"("loop_id":{"type":["string","null"]},"title":{"type":"string"},"why":{"type":"string"},)"
        R"("project_id":{"type":["string","null"]},"place_id":{"type":["string","null"]},"action":{"type":"string"},)"
        R"("done_condition":{"type":"string"},"urgency":{"type":"string","enum":["normal","high","priority"]},)"
        R"("state":{"type":"string","enum":["needsYou","promised","waitingOnThem","done"]},"draft_reply":{"type":"string"},)"
        R"("agent_task":{"type":"string"},"when":{"type":["object","null"],"properties":{"kind":{"type":"string",)"
        R"("enum":["appointment","deadline","promise","followUp"]},"starts_at":{"type":["string","null"]},)"
        R"("ends_at":{"type":["string","null"]},"due_at":{"type":["string","null"]},"evidence":{"type":"string"},)"
        R"("date_only":{"type":["boolean","null"]}},"required":["kind","starts_at","ends_at","due_at","evidence",)"
        R"("date_only"],"additionalProperties":false}},"required":["title","why","action","done_condition","urgency",)"
        R"("state","draft_reply","agent_task","when"]}}},"required":["id","loops"]}}},"required":["threads"]})");
    return text;
}

const QString &Triage::eventSchema()
{
    // All four keys of an event are required, matching EventResult::fromJson, which has no
    // optional ones. As in schema(), the text is made once and handed out by reference.
    static const QString text = QStringLiteral(
        R"({"type":"object","properties":{"events":{"type":"array","items":{"type":"object","properties":)"
        R"({"id":{"type":"string"},"important":{"type":"boolean"},"why":{"type":"string"},"prep":{"type":"string"}},)"
        R"("required":["id","important","why","prep"]}}},"required":["events"]})");
    return text;
}

} // namespace Corvick
