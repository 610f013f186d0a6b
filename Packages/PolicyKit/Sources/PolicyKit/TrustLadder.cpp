// The trust ladder's counting, promotion and stored form.
#include "PolicyKit/TrustLadder.hpp"

#include "PolicyKit/Json.hpp"

#include <QJsonArray>

#include <algorithm>
#include <vector>

namespace PolicyKit {

namespace {

// Turns the sign of QString::compare into an ordering. The comparison is case-sensitive and
// independent of locale, so "equivalent" means the same text.
std::weak_ordering order(const QString &a, const QString &b)
{
    const int c = QString::compare(a, b);
    return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

} // namespace

// This number is what TrustRecord stores as "level", so changing an enumerator's value would
// change the meaning of saved ladders.
int toInt(TrustLevel value)
{
    return static_cast<int>(value);
}

// The range is tested on the full 64-bit number before the cast, so 4 or -1 gives nullopt rather
// than a level with no name. A further level would need this bound and allTrustLevels() extended.
std::optional<TrustLevel> trustLevelFromInt(qint64 value)
{
    if (value < 0 || value > 3)
        return std::nullopt;
    return static_cast<TrustLevel>(value);
}

const QList<TrustLevel> &allTrustLevels()
{
    static const QList<TrustLevel> all{TrustLevel::Draft, TrustLevel::ApproveEach, TrustLevel::Batch, TrustLevel::Auto};
    return all;
}

TrustKey::TrustKey(QString routineID, ActionClass actionClass, RecipientClass recipientClass)
    : m_routineID(std::move(routineID))
    , m_actionClass(actionClass)
    , m_recipientClass(std::move(recipientClass))
{
}

// Compares routine id first, then action class, then recipient name, and stops at the first
// difference. Keys that differ in any one of the three keep separate records.
std::weak_ordering operator<=>(const TrustKey &a, const TrustKey &b)
{
    if (const auto c = order(a.m_routineID, b.m_routineID); c != 0)
        return c;
    if (a.m_actionClass != b.m_actionClass)
        return a.m_actionClass < b.m_actionClass ? std::weak_ordering::less : std::weak_ordering::greater;
    return order(a.m_recipientClass.name, b.m_recipientClass.name);
}

// Uses the same three parts as the ordering. A part added to one must be added to the other, or
// equal keys could hash differently.
size_t qHash(const TrustKey &value, size_t seed)
{
    return qHashMulti(seed, value.routineID(), static_cast<int>(value.actionClass()), value.recipientClass().name);
}

QJsonObject TrustKey::toJson() const
{
    return {{QStringLiteral("routineID"), m_routineID},
            {QStringLiteral("actionClass"), toWord(m_actionClass)},
            {QStringLiteral("recipientClass"), m_recipientClass.toJson()}};
}

TrustKey TrustKey::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::asObject(value, u"trust key");
    return {Json::requireString(object, u"routineID"),
            Json::asEnum<ActionClass>(Json::member(object, u"actionClass"), u"actionClass", actionClassFromWord),
            RecipientClass::fromJson(Json::member(object, u"recipientClass"))};
}

// A starting record: only the version is given, and level, streak and hold keep their member
// defaults. TrustLadder::record() returns it when nothing matching is stored.
TrustRecord::TrustRecord(QString routineVersion)
    : m_routineVersion(std::move(routineVersion))
{
}

TrustRecord::TrustRecord(TrustLevel level, QString routineVersion, qint64 cleanStreak,
                         std::optional<Duration> holdForUndo)
    : m_level(level)
    , m_routineVersion(std::move(routineVersion))
    , m_cleanStreak(cleanStreak)
    , m_holdForUndo(holdForUndo)
{
}

QJsonObject TrustRecord::toJson() const
{
    QJsonObject object{{QStringLiteral("level"), toInt(m_level)},
                       {QStringLiteral("routineVersion"), m_routineVersion},
                       {QStringLiteral("cleanStreak"), m_cleanStreak}};
    // The member is left out when there is no hold; fromJson treats a missing or null member as no
    // hold.
    if (m_holdForUndo)
        object.insert(QStringLiteral("holdForUndo"), m_holdForUndo->toJson());
    return object;
}

TrustRecord TrustRecord::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::asObject(value, u"trust record");
    const qint64 levelNumber = Json::requireInt(object, u"level");
    const auto level = trustLevelFromInt(levelNumber);
    if (!level)
        throw Json::DecodingError(QStringLiteral("Unknown trust level %1.").arg(levelNumber));
    std::optional<Duration> hold;
    if (const QJsonValue json = object.value(u"holdForUndo"); !json.isNull() && !json.isUndefined())
        hold = Duration::fromJson(json);
    return {*level, Json::requireString(object, u"routineVersion"), Json::requireInt(object, u"cleanStreak"), hold};
}

// Raises 0 or a negative threshold to 1. With a threshold of 0, a streak of 0 would already
// satisfy the eligibility test, before a single approval. Ladders read from JSON pass through here
// as well.
TrustLadder::TrustLadder(qint64 promotionThreshold)
    : m_promotionThreshold(std::max<qint64>(promotionThreshold, 1))
{
}

// Returns a copy and stores nothing. A record kept for version "v1" is ignored when asked about
// "v2", so trust earned under other content does not count even before routineChanged() has
// removed it.
TrustRecord TrustLadder::record(const TrustKey &key, const QString &routineVersion) const
{
    if (const auto it = m_records.find(key); it != m_records.end() && it->second.routineVersion() == routineVersion)
        return it->second;
    return TrustRecord(routineVersion);
}

// Judges a whole set of recipients by its least trusted class. With one class at Auto and another
// at Batch, the Batch record is the answer. With no recipients there is nothing to have earned
// trust with, so a fresh record is returned.
TrustRecord TrustLadder::resolved(const Routine &routine, ActionClass action,
                                  const QList<RecipientClass> &recipientClasses) const
{
    if (recipientClasses.isEmpty())
        return TrustRecord(routine.version);
    std::vector<TrustRecord> records;
    records.reserve(recipientClasses.size());
    for (const RecipientClass &recipient : recipientClasses)
        records.push_back(record(TrustKey(routine.id(), action, recipient), routine.version));
    // The first record with the lowest level: a later one replaces it only when strictly lower.
    const TrustRecord *lowest = &records.front();
    for (const TrustRecord &candidate : records) {
        if (candidate.level() < lowest->level())
            lowest = &candidate;
    }
    // Returning by value copies the record out before the local vector it points into is
    // destroyed. Past this line the lowest level is Auto, so every record is at Auto.
    if (lowest->level() != TrustLevel::Auto)
        return *lowest;
    // The longest hold wins, so no recipient gets less time than its own record asks for: holds of
    // 30 seconds, none and 120 seconds give 120 seconds. If no record has a hold, the result has
    // none.
    std::optional<Duration> longest;
    for (const TrustRecord &candidate : records) {
        if (candidate.holdForUndo() && (!longest || *candidate.holdForUndo() > *longest))
            longest = candidate.holdForUndo();
    }
    return TrustRecord(TrustLevel::Auto, lowest->routineVersion(), lowest->cleanStreak(), longest);
}

TrustLevel TrustLadder::level(const Routine &routine, ActionClass action,
                              const QList<RecipientClass> &recipientClasses) const
{
    return resolved(routine, action, recipientClasses).level();
}

// Returns true when this approval should prompt an offer of promotion. With a threshold of 3,
// unedited approvals bring the streak to 1, 2 and 3, and the third returns true. An edited
// approval sets the streak back to 0, which is below any threshold.
bool TrustLadder::recordApproval(const TrustKey &key, const QString &routineVersion, bool edited)
{
    // Must run before the record is read: it drops records and offers from another version, so the
    // streak counts approvals of the current content only.
    routineChanged(key.routineID(), routineVersion);
    TrustRecord updated = record(key, routineVersion);
    updated.m_cleanStreak = edited ? 0 : updated.m_cleanStreak + 1;
    m_records.insert_or_assign(key, updated);
    // A key is offered once. Its mark stays until the routine's version changes or the routine is
    // removed, so a streak that is broken and rebuilt returns false here, while
    // isEligibleForPromotion() still reports it.
    if (updated.level() < TrustLevel::Auto && updated.cleanStreak() >= m_promotionThreshold &&
        !m_offered.contains(key)) {
        m_offered.insert(key);
        return true;
    }
    return false;
}

// Only the streak is lost; the level and any hold remain. A key without a record gets one, with a
// streak of 0.
void TrustLadder::recordRejection(const TrustKey &key, const QString &routineVersion)
{
    routineChanged(key.routineID(), routineVersion);
    TrustRecord updated = record(key, routineVersion);
    updated.m_cleanStreak = 0;
    m_records.insert_or_assign(key, updated);
}

// Looks at streak and level alone, regardless of whether an offer was already made, and changes
// nothing.
bool TrustLadder::isEligibleForPromotion(const TrustKey &key, const QString &routineVersion) const
{
    const TrustRecord current = record(key, routineVersion);
    return current.cleanStreak() >= m_promotionThreshold && current.level() < TrustLevel::Auto;
}

// Sets the given level outright, without consulting the streak. The hold is checked before
// anything is modified, so a throw leaves the ladder as it was.
void TrustLadder::promote(const TrustKey &key, const QString &routineVersion, TrustLevel level,
                          std::optional<Duration> holdForUndo)
{
    if (level == TrustLevel::Auto) {
        if (!holdForUndo || !holdForUndo->isPositive())
            throw PolicyError(PolicyError::Code::TrustHoldRequired);
    } else {
        // A hold is kept only at Auto; one passed with a lower level is dropped.
        holdForUndo.reset();
    }
    routineChanged(key.routineID(), routineVersion);
    // The streak restarts at 0, so approvals that led to this level do not count towards the next
    // one.
    m_records.insert_or_assign(key, TrustRecord(level, routineVersion, 0, holdForUndo));
}

void TrustLadder::routineChanged(const QString &routineID, const QString &version)
{
    // The early return lets a streak build up: without it, each approval would erase the record
    // left by the one before. An id not seen yet goes on to the lines below, which then note its
    // version.
    if (const auto it = m_routineVersions.constFind(routineID); it != m_routineVersions.constEnd() && *it == version)
        return;
    // Every action and recipient class of the routine loses its record. Going from "v1" to "v2"
    // and back to "v1" does not bring the old trust back.
    std::erase_if(m_records, [&](const auto &entry) { return entry.first.routineID() == routineID; });
    std::erase_if(m_offered, [&](const TrustKey &key) { return key.routineID() == routineID; });
    m_routineVersions.insert(routineID, version);
}

// Forgets the version as well, so a routine later added under the same id starts like one never
// seen.
void TrustLadder::removeRoutine(const QString &routineID)
{
    std::erase_if(m_records, [&](const auto &entry) { return entry.first.routineID() == routineID; });
    std::erase_if(m_offered, [&](const TrustKey &key) { return key.routineID() == routineID; });
    m_routineVersions.remove(routineID);
}

QJsonObject TrustLadder::toJson() const
{
    // Pairs sorted by the key's canonical text, so equal ladders store equal text.
    std::vector<std::pair<QByteArray, const std::pair<const TrustKey, TrustRecord> *>> pairs;
    // Stores the address of each map entry instead of a copy; the addresses hold because nothing
    // here modifies m_records.
    for (const auto &entry : m_records)
        pairs.emplace_back(Json::write(entry.first.toJson()), &entry);
    std::sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QJsonArray records;
    for (const auto &[text, entry] : pairs) {
        // Keys and records go into one flat array: key, record, key, record. fromJson relies on
        // this alternation.
        records.append(entry->first.toJson());
        records.append(entry->second.toJson());
    }
    QJsonArray offered;
    for (const TrustKey &key : m_offered)
        offered.append(key.toJson());
    QJsonObject versions;
    for (auto it = m_routineVersions.begin(); it != m_routineVersions.end(); ++it)
        versions.insert(it.key(), it.value());
    return {{QStringLiteral("promotionThreshold"), m_promotionThreshold},
            {QStringLiteral("records"), records},
            {QStringLiteral("routineVersions"), versions},
            {QStringLiteral("offered"), offered}};
}

TrustLadder TrustLadder::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::asObject(value, u"trust ladder");
    TrustLadder ladder(Json::requireInt(object, u"promotionThreshold"));
    const QJsonArray records = Json::requireArray(object, u"records");
    // An odd count would leave the last key without a record: with three elements, the loop below
    // would reach for index 3.
    if (records.size() % 2 != 0)
        throw Json::DecodingError(QStringLiteral("\"records\" must alternate keys and records."));
    // If a key appears twice, the later record wins. Records go straight into the map, since going
    // through promote() or recordApproval() would change streaks and versions.
    for (qsizetype i = 0; i < records.size(); i += 2)
        ladder.m_records.insert_or_assign(TrustKey::fromJson(records.at(i)), TrustRecord::fromJson(records.at(i + 1)));
    const QJsonObject versions = Json::requireObject(object, u"routineVersions");
    for (auto it = versions.begin(); it != versions.end(); ++it)
        ladder.m_routineVersions.insert(it.key(), Json::asString(it.value(), u"routineVersions"));
    // "offered" may be missing. No key is then marked, so one that has reached the threshold can
    // be offered again at its next unedited approval.
    if (const auto offered = Json::optionalArray(object, u"offered")) {
        for (const QJsonValue &key : *offered)
            ladder.m_offered.insert(TrustKey::fromJson(key));
    }
    return ladder;
}

QByteArray TrustLadder::toJsonText(Json::Slash slash) const
{
    return Json::write(toJson(), slash);
}

TrustLadder TrustLadder::fromJsonText(const QByteArray &text)
{
    return fromJson(Json::parse(text));
}

} // namespace PolicyKit
