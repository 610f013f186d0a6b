// Earned trust per routine, action class and recipient class: clean-approval streaks, promotion
// offers and the undo hold that lets a same-conversation reply go out on its own.
#pragma once

#include "PolicyKit/Duration.hpp"
#include "PolicyKit/Routine.hpp"
#include "PolicyKit/Vocabulary.hpp"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <compare>
#include <map>
#include <optional>
#include <set>

namespace PolicyKit {

// Ordered and stored as its integer; screens show the number.
enum class TrustLevel { Draft = 0, ApproveEach = 1, Batch = 2, Auto = 3 };
[[nodiscard]] int toInt(TrustLevel value);
// 0 to 3; anything else gives nullopt.
[[nodiscard]] std::optional<TrustLevel> trustLevelFromInt(qint64 value);
[[nodiscard]] const QList<TrustLevel> &allTrustLevels();

struct TrustKey
{
    TrustKey(QString routineID, ActionClass actionClass, RecipientClass recipientClass);

    [[nodiscard]] const QString &routineID() const { return m_routineID; }
    [[nodiscard]] ActionClass actionClass() const { return m_actionClass; }
    [[nodiscard]] const RecipientClass &recipientClass() const { return m_recipientClass; }

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static TrustKey fromJson(const QJsonValue &value);

    friend bool operator==(const TrustKey &, const TrustKey &) = default;
    friend std::weak_ordering operator<=>(const TrustKey &a, const TrustKey &b);

private:
    QString m_routineID;
    ActionClass m_actionClass;
    RecipientClass m_recipientClass;
};
[[nodiscard]] size_t qHash(const TrustKey &value, size_t seed = 0);

class TrustLadder;

// Outside the ladder a record can only be read.
class TrustRecord
{
public:
    // The record of a key not yet seen under `routineVersion`: approveEach, no streak, no hold.
    explicit TrustRecord(QString routineVersion);

    [[nodiscard]] TrustLevel level() const { return m_level; }
    [[nodiscard]] const QString &routineVersion() const { return m_routineVersion; }
    [[nodiscard]] qint64 cleanStreak() const { return m_cleanStreak; }
    [[nodiscard]] const std::optional<Duration> &holdForUndo() const { return m_holdForUndo; }

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static TrustRecord fromJson(const QJsonValue &value);

    friend bool operator==(const TrustRecord &, const TrustRecord &) = default;

private:
    friend class TrustLadder;
    TrustRecord(TrustLevel level, QString routineVersion, qint64 cleanStreak, std::optional<Duration> holdForUndo);

    TrustLevel m_level = TrustLevel::ApproveEach;
    QString m_routineVersion;
    qint64 m_cleanStreak = 0;
    std::optional<Duration> m_holdForUndo;
};

// A plain value: changing operations change this ladder and the caller saves it.
class TrustLadder
{
public:
    // A threshold below 1 becomes 1.
    explicit TrustLadder(qint64 promotionThreshold);

    [[nodiscard]] qint64 promotionThreshold() const { return m_promotionThreshold; }

    // The stored record when it was earned under `routineVersion`, else a fresh one.
    [[nodiscard]] TrustRecord record(const TrustKey &key, const QString &routineVersion) const;
    // The lowest record across the recipient's classes (the first of equals); when every class is
    // at auto, the longest hold among them.
    [[nodiscard]] TrustRecord resolved(const Routine &routine, ActionClass action,
                                       const QList<RecipientClass> &recipientClasses) const;
    [[nodiscard]] TrustLevel level(const Routine &routine, ActionClass action,
                                   const QList<RecipientClass> &recipientClasses) const;

    // Counts one approval; true exactly when a promotion should be offered now (once per key and
    // routine version).
    bool recordApproval(const TrustKey &key, const QString &routineVersion, bool edited);
    void recordRejection(const TrustKey &key, const QString &routineVersion);
    [[nodiscard]] bool isEligibleForPromotion(const TrustKey &key, const QString &routineVersion) const;
    // Sets the key's level with a fresh streak. Auto needs a positive hold, else throws PolicyError
    // trustHoldRequired and changes nothing; other levels drop the hold.
    void promote(const TrustKey &key, const QString &routineVersion, TrustLevel level,
                 std::optional<Duration> holdForUndo);
    // A routine seen at a new version loses its records and offers.
    void routineChanged(const QString &routineID, const QString &version);
    void removeRoutine(const QString &routineID);

    // Read access for screens and tests.
    [[nodiscard]] const std::map<TrustKey, TrustRecord> &records() const { return m_records; }
    [[nodiscard]] const std::set<TrustKey> &offered() const { return m_offered; }
    [[nodiscard]] const QMap<QString, QString> &routineVersions() const { return m_routineVersions; }

    // The stored form: `records` alternates key and record objects (written sorted by the key's
    // canonical text, read in any order). Holds need the big-integer codec, so use `toJsonText`
    // and `fromJsonText` (or Json::write / Json::parse) rather than Qt's own JSON text functions.
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static TrustLadder fromJson(const QJsonValue &value);
    [[nodiscard]] QByteArray toJsonText(Json::Slash slash = Json::Slash::Plain) const;
    [[nodiscard]] static TrustLadder fromJsonText(const QByteArray &text);

    friend bool operator==(const TrustLadder &, const TrustLadder &) = default;

private:
    qint64 m_promotionThreshold = 1;
    std::map<TrustKey, TrustRecord> m_records;
    std::set<TrustKey> m_offered;
    QMap<QString, QString> m_routineVersions;
};

} // namespace PolicyKit
