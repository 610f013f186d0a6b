// JSON form of agent runs.
#include "CorvickCore/Domain/Run.hpp"

#include "CorvickCore/Support/Coding.hpp"

namespace Corvick {

QJsonObject RunEvent::toJson() const
{
    return {{QStringLiteral("at"), Fmt::dateValue(at)}, {QStringLiteral("kind"), kind}, {QStringLiteral("text"), text}};
}

// The braces fill the struct by position, so the values must come in the declared order at, kind,
// text. Both kind and text are strings, and swapping them would still compile.
RunEvent RunEvent::fromJson(const QJsonObject &object)
{
    return {Fmt::requireDate(object, u"at"), Json::requireString(object, u"kind"),
            Json::requireString(object, u"text")};
}

QJsonObject Run::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("loopID"), loopID},
        {QStringLiteral("runner"), runner},
        {QStringLiteral("task"), task},
        {QStringLiteral("state"), state},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("startedAt"), Fmt::dateValue(startedAt)},
        {QStringLiteral("events"), Coding::toArray(events)},
    };
    Json::putOptional(object, QStringLiteral("error"), error);
    Fmt::putDate(object, QStringLiteral("endedAt"), endedAt);
    return object;
}

Run Run::fromJson(const QJsonObject &object)
{
    Run run;
    run.id = Json::requireString(object, u"id");
    // A record holding only flagID "f1" loads with loopID "f1", and toJson then writes it under
    // loopID, so one load and save moves the record to the present key. The id stays mandatory:
    // without loopID, the old key is required.
    if (auto loopID = Json::optionalString(object, u"loopID"))
        run.loopID = *loopID;
    else
        run.loopID = Json::requireString(object, LegacyRunKeys::flagID);
    run.runner = Json::requireString(object, u"runner");
    run.task = Json::requireString(object, u"task");
    run.state = Json::requireString(object, u"state");
    run.summary = Json::requireString(object, u"summary");
    // Only error and endedAt may be absent from a run. The event list is required, so a run
    // without events has to store an empty array.
    run.error = Json::optionalString(object, u"error");
    run.startedAt = Fmt::requireDate(object, u"startedAt");
    run.endedAt = Fmt::optionalDate(object, u"endedAt");
    run.events = Coding::requireList<RunEvent>(object, u"events");
    return run;
}

} // namespace Corvick
