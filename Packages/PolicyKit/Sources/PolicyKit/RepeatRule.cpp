// Occurrences of a repeat rule, computed day by day in the caller's time zone.
#include "PolicyKit/RepeatRule.hpp"

#include "PolicyKit/Json.hpp"

#include <QJsonArray>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace PolicyKit {

namespace {

constexpr int searchDays = 62;

std::optional<QDateTime> resolveUncached(QDate date, QTime time, const QTimeZone &zone);

// QDate counts 1 = Monday … 7 = Sunday; rules count 1 = Sunday … 7 = Saturday.
int ruleWeekday(QDate date)
{
    return date.dayOfWeek() % 7 + 1;
}

bool frequencyIsValid(const RepeatRule::Frequency &frequency)
{
    if (const auto *weekly = std::get_if<RepeatRule::Weekly>(&frequency)) {
        return !weekly->days.isEmpty() &&
               std::all_of(weekly->days.begin(), weekly->days.end(), [](int d) { return d >= 1 && d <= 7; });
    }
    if (const auto *monthly = std::get_if<RepeatRule::Monthly>(&frequency))
        return monthly->day >= 1 && monthly->day <= 31;
    return true;
}

std::optional<QDateTime> occurrenceOn(const RepeatRule &rule, QDate day, const QTimeZone &zone)
{
    if (!rule.isValid() || !day.isValid())
        return std::nullopt;
    if (const auto *weekly = std::get_if<RepeatRule::Weekly>(&rule.frequency)) {
        if (!weekly->days.contains(ruleWeekday(day)))
            return std::nullopt;
    } else if (const auto *monthly = std::get_if<RepeatRule::Monthly>(&rule.frequency)) {
        if (day.day() != std::min(day.daysInMonth(), monthly->day))
            return std::nullopt;
    }
    return resolveLocalTime(day, QTime(rule.hour, rule.minute), zone);
}

template <typename Accept>
std::optional<QDateTime> search(const RepeatRule &rule, const QDateTime &from, const QTimeZone &zone, int direction,
                                Accept accept)
{
    if (!rule.isValid() || !from.isValid())
        return std::nullopt;
    const QDate start = from.toTimeZone(zone).date();
    for (int i = 0; i <= searchDays; ++i) {
        if (auto occurrence = occurrenceOn(rule, start.addDays(qint64(i) * direction), zone);
            occurrence && accept(*occurrence))
            return occurrence;
    }
    return std::nullopt;
}

} // namespace

std::optional<QDateTime> resolveLocalTime(QDate date, QTime time, const QTimeZone &zone)
{
    if (!date.isValid() || !time.isValid() || !zone.isValid())
        return std::nullopt;
    // Each release tick asks again for every repeating routine's next and last days, and a tz
    // zone's offset takes Qt 6.4 a parse of the zone's rule text for dates past its last listed
    // change; a zone's rules stay as loaded, so an answer once made is remembered (per thread,
    // the cache is not shared; a few hundred rules' days at most before it is emptied).
    struct Key
    {
        QByteArray zone;
        qint64 day;
        int msecs;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash
    {
        std::size_t operator()(const Key &key) const { return qHashMulti(0, key.zone, key.day, key.msecs); }
    };
    thread_local std::unordered_map<Key, std::optional<QDateTime>, KeyHash> answers;
    Key key{zone.id(), date.toJulianDay(), time.msecsSinceStartOfDay()};
    if (const auto found = answers.find(key); found != answers.end())
        return found->second;
    if (answers.size() >= 4096)
        answers.clear();
    std::optional<QDateTime> answer = resolveUncached(date, time, zone);
    answers.emplace(std::move(key), answer);
    return answer;
}

namespace {

std::optional<QDateTime> resolveUncached(QDate date, QTime time, const QTimeZone &zone)
{
    // The wall time read as if it were UTC; subtracting an offset gives a candidate instant.
    const QDateTime wall(date, time, Qt::UTC);
    if (!zone.hasTransitions()) // one offset for all time (UTC, a fixed offset)
        return wall.addSecs(-zone.offsetFromUtc(wall)).toTimeZone(zone);
    // Every offset in force within two days either side: real zones never change twice that fast.
    const int offsetBefore = zone.offsetFromUtc(wall.addDays(-2));
    // So one offset at both ends means no change in between: the usual case needs no transition list.
    if (offsetBefore == zone.offsetFromUtc(wall.addDays(2))) {
        const QDateTime candidate = wall.addSecs(-offsetBefore);
        if (zone.offsetFromUtc(candidate) == offsetBefore)
            return candidate.toTimeZone(zone);
    }
    std::set<int> offsets{offsetBefore};
    if (zone.hasTransitions()) {
        for (const auto &transition : zone.transitions(wall.addDays(-2), wall.addDays(2)))
            offsets.insert(transition.offsetFromUtc);
    }
    std::optional<QDateTime> earliestCandidate;
    std::optional<QDateTime> earliestMatch;
    for (const int offset : offsets) {
        const QDateTime candidate = wall.addSecs(-offset);
        if (!earliestCandidate || candidate < *earliestCandidate)
            earliestCandidate = candidate;
        if (zone.offsetFromUtc(candidate) == offset && (!earliestMatch || candidate < *earliestMatch))
            earliestMatch = candidate;
    }
    if (earliestMatch)
        return earliestMatch->toTimeZone(zone);
    // A gap: the first existing time is the instant the clocks jump, not the asked time plus the gap.
    if (!earliestCandidate || !zone.hasTransitions())
        return std::nullopt;
    const QTimeZone::OffsetData jump = zone.nextTransition(*earliestCandidate);
    if (!jump.atUtc.isValid())
        return std::nullopt;
    return jump.atUtc.toTimeZone(zone);
}

} // namespace

bool RepeatRule::isValid() const
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && frequencyIsValid(frequency);
}

std::optional<QDateTime> RepeatRule::next(const QDateTime &after, const QTimeZone &zone) const
{
    return search(*this, after, zone, 1, [&](const QDateTime &occurrence) { return occurrence > after; });
}

std::optional<QDateTime> RepeatRule::lastOccurrence(const QDateTime &atOrBefore, const QTimeZone &zone) const
{
    return search(*this, atOrBefore, zone, -1, [&](const QDateTime &occurrence) { return occurrence <= atOrBefore; });
}

QString RepeatRule::key(const QDateTime &moment, const QTimeZone &zone)
{
    const QDateTime local = moment.toTimeZone(zone);
    const QDate date = local.date();
    const QTime time = local.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", date.year(), date.month(), date.day(), time.hour(),
                             time.minute());
}

QJsonObject RepeatRule::toJson() const
{
    QJsonObject payload;
    QString name;
    if (std::holds_alternative<Daily>(frequency)) {
        name = QStringLiteral("daily");
    } else if (const auto *weekly = std::get_if<Weekly>(&frequency)) {
        name = QStringLiteral("weekly");
        QJsonArray days;
        for (const int day : weekly->days)
            days.append(day);
        payload.insert(QStringLiteral("days"), days);
    } else {
        name = QStringLiteral("monthly");
        payload.insert(QStringLiteral("day"), std::get<Monthly>(frequency).day);
    }
    return {{QStringLiteral("frequency"), QJsonObject{{name, payload}}},
            {QStringLiteral("hour"), hour},
            {QStringLiteral("minute"), minute}};
}

RepeatRule RepeatRule::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::asObject(value, u"repeat rule");
    const QJsonObject frequencyObject = Json::requireObject(object, u"frequency");
    const auto tagged = Json::taggedCase(frequencyObject, {u"daily", u"weekly", u"monthly"});
    const QJsonObject payload = Json::asObject(tagged.payload, u"frequency");
    RepeatRule rule;
    switch (tagged.index) {
    case 0:
        rule.frequency = Daily{};
        break;
    case 1: {
        Weekly weekly;
        for (const QJsonValue &day : Json::requireArray(payload, u"days"))
            weekly.days.append(Json::asInt32(day, u"days"));
        rule.frequency = weekly;
        break;
    }
    default:
        rule.frequency = Monthly{Json::asInt32(Json::member(payload, u"day"), u"day")};
        break;
    }
    rule.hour = Json::asInt32(Json::member(object, u"hour"), u"hour");
    rule.minute = Json::asInt32(Json::member(object, u"minute"), u"minute");
    return rule;
}

} // namespace PolicyKit
