// Routine and trigger JSON forms, and the content version that keys a routine's earned trust.
#include "PolicyKit/Routine.hpp"

#include "Foundation/Words.hpp"
#include "PolicyKit/Json.hpp"
#include "PolicyKit/PayloadHash.hpp"

#include <QHash>
#include <QJsonArray>

#include <algorithm>

namespace PolicyKit {

namespace Words = Foundation::Words;

namespace {

// In case order: a word's position is its case.
constexpr std::array<const char16_t *, 3> statusWords{
    u"proposed", // Routine::Status::Proposed
    u"active",   // Routine::Status::Active
    u"paused",   // Routine::Status::Paused
};

// Ascending by character code, which UTF-8 byte order gives.
QJsonArray sortedTexts(QStringList texts)
{
    // Comparing QStrings directly would order by UTF-16 unit: U+1F600 starts with D83D and would
    // come before U+FF01, while in UTF-8 it starts with F0 and comes after EF. The order feeds the
    // content version, so changing it would change stored versions.
    std::sort(texts.begin(), texts.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    return QJsonArray::fromStringList(texts);
}

// An absent value leaves no member at all, while a present but empty string is written. The two
// therefore stay distinct in stored JSON and in the content version.
void insertIfPresent(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

// Repeated words collapse into one element, and the order of the array is lost.
template <typename E, typename FromWord>
std::set<E> readWordSet(const QJsonArray &array, QStringView what, FromWord fromWord)
{
    std::set<E> values;
    for (const QJsonValue &element : array)
        values.insert(Json::asEnum<E>(element, what, fromWord));
    return values;
}

// The words come out in enumerator order, not alphabetically. That is enough for storage, but
// content() sorts the words themselves so that its result does not depend on how the enumerators
// are arranged.
template <typename E> QJsonArray wordArray(const std::set<E> &values)
{
    QJsonArray array;
    for (const E value : values)
        array.append(toWord(value));
    return array;
}

} // namespace

// The case names and payload keys written here are the ones fromJson looks up, so both must change
// together. They also reach Routine::content(), so renaming one changes the content version of
// each routine with such a trigger.
QJsonObject RoutineTrigger::toJson() const
{
    return std::visit(
        [](const auto &trigger) -> QJsonObject {
            using T = std::decay_t<decltype(trigger)>;
            QJsonObject payload;
            QString name;
            if constexpr (std::is_same_v<T, Source>) {
                name = QStringLiteral("source");
                payload.insert(QStringLiteral("_0"), trigger.source);
                payload.insert(QStringLiteral("pattern"), trigger.pattern);
            } else if constexpr (std::is_same_v<T, Schedule>) {
                name = QStringLiteral("schedule");
                // A schedule without a weekday has no "weekday" member, which fromJson reads back
                // as an absent weekday.
                if (trigger.weekday)
                    payload.insert(QStringLiteral("weekday"), *trigger.weekday);
                payload.insert(QStringLiteral("hour"), trigger.hour);
                payload.insert(QStringLiteral("minute"), trigger.minute);
            } else if constexpr (std::is_same_v<T, Context>) {
                name = QStringLiteral("context");
                insertIfPresent(payload, QStringLiteral("requestType"), trigger.requestType);
                insertIfPresent(payload, QStringLiteral("placeAddress"), trigger.placeAddress);
            } else if constexpr (std::is_same_v<T, Repeating>) {
                name = QStringLiteral("repeating");
                payload.insert(QStringLiteral("_0"), trigger.rule.toJson());
            } else {
                // Only NextCheck reaches this branch, with an empty payload. A new variant
                // alternative needs a branch of its own above, or it would be written as
                // "nextCheck".
                name = QStringLiteral("nextCheck");
            }
            return {{name, payload}};
        },
        value);
}

RoutineTrigger RoutineTrigger::fromJson(const QJsonValue &json)
{
    // The switch below works on the position of the matched word in this list: "context" is at
    // position 2 and so is case 2. Words may be added or moved only together with the case labels.
    const auto tagged = Json::taggedCase(Json::asObject(json, u"trigger"),
                                         {u"source", u"schedule", u"context", u"repeating", u"nextCheck"});
    const QJsonObject payload = Json::asObject(tagged.payload, u"trigger");
    RoutineTrigger trigger;
    switch (tagged.index) {
    case 0:
        trigger.value = Source{Json::requireString(payload, u"_0"), Json::requireString(payload, u"pattern")};
        break;
    case 1: {
        Schedule schedule;
        if (const auto weekday = Json::optionalInt(payload, u"weekday"))
            schedule.weekday = Json::asInt32(QJsonValue(*weekday), u"weekday");
        schedule.hour = Json::asInt32(Json::member(payload, u"hour"), u"hour");
        schedule.minute = Json::asInt32(Json::member(payload, u"minute"), u"minute");
        trigger.value = schedule;
        break;
    }
    case 2:
        trigger.value =
            Context{Json::optionalString(payload, u"requestType"), Json::optionalString(payload, u"placeAddress")};
        break;
    case 3:
        trigger.value = Repeating{RepeatRule::fromJson(Json::member(payload, u"_0"))};
        break;
    default:
        trigger.value = NextCheck{};
        break;
    }
    return trigger;
}

// Hashes the JSON form, so triggers that compare equal also hash equal without a separate hash for
// each alternative. Each call serialises the whole trigger.
size_t qHash(const RoutineTrigger &value, size_t seed)
{
    return ::qHash(Json::write(value.toJson()), seed);
}

// Inside the initialiser list the argument of each std::move is the parameter, which hides the
// member of the same name. Members are initialised in declaration order, so m_id, declared last,
// is also listed last.
Routine::Routine(QString id, QString version, QString title, RoutineTrigger trigger, std::optional<QString> projectID,
                 QStringList rules, std::set<ActionClass> allowedActions, QList<RecipientClass> recipientClasses,
                 Status status, std::set<HardFloor> floors)
    : version(std::move(version))
    , title(std::move(title))
    , trigger(std::move(trigger))
    , projectID(std::move(projectID))
    , rules(std::move(rules))
    , allowedActions(std::move(allowedActions))
    , recipientClasses(std::move(recipientClasses))
    , status(status)
    , floors(std::move(floors))
    , m_id(std::move(id))
{
}

// Swapping two rules gives different content, while swapping two recipients does not. Repeats are
// kept: recipients "a", "a" differ from a single "a". The member names are part of the hashed
// object too, and "actions" and "project" deliberately need not match the names in toJson();
// renaming one would change every routine's version and so detach its trust records.
QJsonObject Routine::content() const
{
    QStringList actions;
    for (const ActionClass action : allowedActions)
        actions.append(toWord(action));
    QStringList recipients;
    for (const RecipientClass &recipient : recipientClasses)
        recipients.append(recipient.name);
    QStringList floorWords;
    for (const HardFloor floor : floors)
        floorWords.append(toWord(floor));
    QJsonObject object{
        {QStringLiteral("trigger"), trigger.toJson()},
        {QStringLiteral("rules"), QJsonArray::fromStringList(rules)},
        {QStringLiteral("actions"), sortedTexts(actions)},
        {QStringLiteral("recipients"), sortedTexts(recipients)},
        {QStringLiteral("floors"), sortedTexts(floorWords)},
    };
    insertIfPresent(object, QStringLiteral("project"), projectID);
    return object;
}

// Computes the version afresh and leaves the `version` member as it is. TrustLadder compares
// against that member, so an edit affects earned trust only once the new value has been assigned
// to it.
QString Routine::contentVersion() const
{
    return PayloadHash::of(content());
}

// Unlike content(), this keeps recipients in their given order and in their full JSON form, so
// that fromJson can rebuild the routine.
QJsonObject Routine::toJson() const
{
    QJsonArray recipients;
    for (const RecipientClass &recipient : recipientClasses)
        recipients.append(recipient.toJson());
    QJsonObject object{
        {QStringLiteral("id"), m_id},
        {QStringLiteral("version"), version},
        {QStringLiteral("title"), title},
        {QStringLiteral("trigger"), trigger.toJson()},
        {QStringLiteral("rules"), QJsonArray::fromStringList(rules)},
        {QStringLiteral("allowedActions"), wordArray(allowedActions)},
        {QStringLiteral("recipientClasses"), recipients},
        {QStringLiteral("status"), toWord(status)},
        {QStringLiteral("floors"), wordArray(floors)},
    };
    insertIfPresent(object, QStringLiteral("projectID"), projectID);
    return object;
}

Routine Routine::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::asObject(value, u"routine");
    // An absent array and an empty one mean different things below: absent keeps the default,
    // empty replaces it with nothing.
    const auto present = [&](QStringView key) { return Json::optionalArray(object, key); };

    QStringList rules;
    if (const auto array = present(u"rules")) {
        for (const QJsonValue &rule : *array)
            rules.append(Json::asString(rule, u"rules"));
    }
    // Without the member a routine may draft and send; with "allowedActions": [] it has no allowed
    // action.
    std::set<ActionClass> actions{ActionClass::Draft, ActionClass::Send};
    if (const auto array = present(u"allowedActions"))
        actions = readWordSet<ActionClass>(*array, u"allowedActions", actionClassFromWord);
    QList<RecipientClass> recipients{RecipientClass(QStringLiteral("unknown"))};
    if (const auto array = present(u"recipientClasses")) {
        // The default "unknown" class must go before the stored ones are added, or it would stay
        // in front of them. An empty array leaves no recipients, a case TrustLadder::resolved()
        // answers with a fresh record.
        recipients.clear();
        for (const QJsonValue &recipient : *array)
            recipients.append(RecipientClass::fromJson(recipient));
    }
    std::set<HardFloor> floors;
    if (const auto array = present(u"floors"))
        floors = readWordSet<HardFloor>(*array, u"floors", hardFloorFromWord);
    // A routine stored without a status comes back as proposed, not as active.
    Status status = Status::Proposed;
    if (const auto word = Json::optionalString(object, u"status"))
        status = Json::asEnum<Status>(QJsonValue(*word), u"status", routineStatusFromWord);
    RoutineTrigger trigger;
    // Null is tested along with missing, because RoutineTrigger::fromJson expects an object. In
    // both cases the trigger stays at its default, NextCheck.
    if (const QJsonValue json = object.value(u"trigger"); !json.isNull() && !json.isUndefined())
        trigger = RoutineTrigger::fromJson(json);

    return Routine(Json::requireString(object, u"id"), Json::requireString(object, u"version"),
                   Json::optionalString(object, u"title").value_or(QString()), std::move(trigger),
                   Json::optionalString(object, u"projectID"), std::move(rules), std::move(actions),
                   std::move(recipients), status, std::move(floors));
}

// Covers everything toJson() writes, including title and status. It suits hashed containers but is
// no substitute for contentVersion(), which ignores both.
size_t qHash(const Routine &value, size_t seed)
{
    return ::qHash(Json::write(value.toJson()), seed);
}

QString toWord(Routine::Status value)
{
    return Words::word(statusWords, value);
}
std::optional<Routine::Status> routineStatusFromWord(QStringView word)
{
    return Words::find<Routine::Status>(statusWords, word);
}

} // namespace PolicyKit
