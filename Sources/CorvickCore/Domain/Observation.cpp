// JSON forms of the history scan's records.
#include "CorvickCore/Domain/Observation.hpp"

#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <algorithm>

namespace Corvick {

using namespace Json;

namespace {
// Turns observations, their evidence, their undo data and the progress of a scan into JSON objects
// and back. Each toJson and its fromJson use the same key names, so a key renamed on one side
// alone breaks the round trip. Nested records go through their own pair: an observation hands its
// evidence to EvidenceRef and its undo data to PeopleChange, which hands on to Record and Move.
// Enumerations travel as words from the two tables here, where position is the only link between a
// word and its enumerator.
constexpr std::array<const char16_t *, 11> observationKindWords{
    u"person",   u"project", u"place",    u"placeRole",   u"relationshipRole", u"decisionOwner",
    u"playbook", u"voice",   u"openLoop", u"personMerge", u"personSplit"};
// Status::edited has the value 2 and its word stands at index 2. A new status needs its word at
// the matching place and a larger array size.
constexpr std::array<const char16_t *, 4> observationStatusWords{u"provisional", u"accepted", u"edited", u"rejected"};
} // namespace

QString toWord(Observation::Kind kind)
{
    return Words::word(observationKindWords, kind);
}
std::optional<Observation::Kind> observationKindFromWord(QStringView word)
{
    return Words::find<Observation::Kind>(observationKindWords, word);
}
QString toWord(Observation::Status status)
{
    return Words::word(observationStatusWords, status);
}
std::optional<Observation::Status> observationStatusFromWord(QStringView word)
{
    return Words::find<Observation::Status>(observationStatusWords, word);
}

QJsonObject EvidenceRef::toJson() const
{
    return {{QStringLiteral("messageID"), messageID},
            {QStringLiteral("conversationID"), conversationID},
            {QStringLiteral("at"), Fmt::dateValue(at)}};
}

EvidenceRef EvidenceRef::fromJson(const QJsonObject &object)
{
    return {requireString(object, u"messageID"), requireString(object, u"conversationID"),
            Fmt::requireDate(object, u"at")};
}

QJsonObject PeopleChange::Record::toJson() const
{
    QJsonObject object{
        {QStringLiteral("projectID"), projectID}, {QStringLiteral("index"), index}, {QStringLiteral("after"), after}};
    // A missing earlier form leaves the key out instead of writing an empty object, so fromJson
    // can tell "added by the change" from "was there before".
    if (before)
        object.insert(QStringLiteral("before"), *before);
    return object;
}

PeopleChange::Record PeopleChange::Record::fromJson(const QJsonObject &object)
{
    // The braces fill the members in their declared order, so reordering the fields of Record
    // changes what lands where. Braces also refuse an implicit narrowing, hence the explicit
    // conversion to qsizetype.
    return {requireString(object, u"projectID"), qsizetype(requireInt(object, u"index")),
            optionalObject(object, u"before"), requireObject(object, u"after")};
}

QJsonObject PeopleChange::Move::toJson() const
{
    return {{QStringLiteral("before"), before.toJson()}, {QStringLiteral("after"), after.toJson()}};
}

PeopleChange::Move PeopleChange::Move::fromJson(const QJsonObject &object)
{
    // Both members are Endpoints, so swapping the two arguments would still compile and would
    // exchange the old and new forms that undo depends on.
    return {Endpoint::fromJson(requireObject(object, u"before")), Endpoint::fromJson(requireObject(object, u"after"))};
}

QJsonObject PeopleChange::toJson() const
{
    return {{QStringLiteral("people"), Coding::toArray(people)},
            {QStringLiteral("endpoints"), Coding::toArray(endpoints)}};
}

PeopleChange PeopleChange::fromJson(const QJsonObject &object)
{
    return {Coding::requireList<Record>(object, u"people"), Coding::requireList<Move>(object, u"endpoints")};
}

QJsonObject Observation::toJson() const
{
    // These keys are written even when their value is empty, because fromJson requires each of
    // them. The fields that may be absent follow below.
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("kind"), toWord(kind)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("endpoints"), Coding::stringArray(endpoints)},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("evidence"), Coding::toArray(evidence)},
                       {QStringLiteral("confidence"), confidence},
                       {QStringLiteral("source"), source},
                       {QStringLiteral("status"), toWord(status)}};
    putOptional(object, QStringLiteral("projectID"), projectID);
    putOptional(object, QStringLiteral("placeAddress"), placeAddress);
    if (role)
        object.insert(QStringLiteral("role"), toWord(*role));
    if (requestType)
        object.insert(QStringLiteral("requestType"), toWord(*requestType));
    if (scope)
        object.insert(QStringLiteral("scope"), scope->toJson());
    if (undo)
        object.insert(QStringLiteral("undo"), undo->toJson());
    return object;
}

Observation Observation::fromJson(const QJsonObject &object)
{
    Observation observation;
    observation.id = requireString(object, u"id");
    observation.kind = requireEnum<Kind>(object, u"kind", observationKindFromWord);
    observation.name = requireString(object, u"name");
    observation.endpoints = requireStrings(object, u"endpoints");
    observation.projectID = optionalString(object, u"projectID");
    observation.placeAddress = optionalString(object, u"placeAddress");
    observation.role = optionalEnum<Relationship::Role>(object, u"role", roleFromWord);
    observation.requestType = optionalEnum<RequestType>(object, u"requestType", requestTypeFromWord);
    observation.text = requireString(object, u"text");
    observation.evidence = Coding::requireList<EvidenceRef>(object, u"evidence");
    observation.confidence = requireDouble(object, u"confidence");
    observation.source = requireString(object, u"source");
    observation.status = requireEnum<Status>(object, u"status", observationStatusFromWord);
    // A missing scope stays absent, which is not the same as a scope with default contents. The
    // same holds for undo.
    if (const auto scope = optionalObject(object, u"scope"))
        observation.scope = MemoryScope::fromJson(*scope);
    if (const auto undo = optionalObject(object, u"undo"))
        observation.undo = PeopleChange::fromJson(*undo);
    return observation;
}

QJsonObject ScanState::toJson() const
{
    // A QSet has no fixed order, and Qt may seed its string hash differently in each run. Sorting
    // a copy removes that: a set filled with b then a is written as [a, b].
    QStringList completed(completedSources.cbegin(), completedSources.cend());
    std::sort(completed.begin(), completed.end());
    QJsonObject object{{QStringLiteral("days"), days},
                       {QStringLiteral("startedAt"), Fmt::dateValue(startedAt)},
                       {QStringLiteral("cursors"), Coding::stringMap(cursors)},
                       {QStringLiteral("completedSources"), Coding::stringArray(completed)},
                       {QStringLiteral("processed"), processed}};
    Fmt::putDate(object, QStringLiteral("finishedAt"), finishedAt);
    return object;
}

ScanState ScanState::fromJson(const QJsonObject &object)
{
    ScanState state;
    state.days = requireInt(object, u"days");
    state.startedAt = Fmt::requireDate(object, u"startedAt");
    // The object is required even when no source has a cursor; toJson meets this by writing the
    // map whatever its size.
    state.cursors = Coding::readStringMap(requireObject(object, u"cursors"), u"cursors");
    const QStringList completed = requireStrings(object, u"completedSources");
    // Building the set folds repeated names together: a stored [a, a, b] becomes two sources and
    // is written back as [a, b].
    state.completedSources = QSet<QString>(completed.cbegin(), completed.cend());
    state.processed = requireInt(object, u"processed");
    state.finishedAt = Fmt::optionalDate(object, u"finishedAt");
    return state;
}

} // namespace Corvick
