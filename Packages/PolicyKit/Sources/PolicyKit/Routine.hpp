// A routine the owner keeps: its trigger, limits, stored JSON form and content version.
#pragma once

#include "PolicyKit/RepeatRule.hpp"
#include "PolicyKit/Vocabulary.hpp"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <variant>

namespace PolicyKit {

// What starts a routine. Stored as {"<case>": {payload}}, exactly one case member.
struct RoutineTrigger
{
    // A message on a source (its stored word, or "*" for any) whose text holds the pattern's words.
    struct Source
    {
        QString source;
        QString pattern;
        friend bool operator==(const Source &, const Source &) = default;
    };
    // A time of day, optionally on one weekday (1 = Sunday … 7 = Saturday).
    struct Schedule
    {
        std::optional<int> weekday;
        int hour = 0;
        int minute = 0;
        friend bool operator==(const Schedule &, const Schedule &) = default;
    };
    // A job whose context has that request type, optionally at that place.
    struct Context
    {
        std::optional<QString> requestType;
        std::optional<QString> placeAddress;
        friend bool operator==(const Context &, const Context &) = default;
    };
    struct Repeating
    {
        RepeatRule rule;
        friend bool operator==(const Repeating &, const Repeating &) = default;
    };
    // A job waiting on the other party whose next check is due.
    struct NextCheck
    {
        friend bool operator==(const NextCheck &, const NextCheck &) = default;
    };

    std::variant<Source, Schedule, Context, Repeating, NextCheck> value = NextCheck{};

    [[nodiscard]] QJsonObject toJson() const;
    // Throws Json::DecodingError; none or several case members give "Invalid number of keys
    // found, expected one.".
    [[nodiscard]] static RoutineTrigger fromJson(const QJsonValue &value);

    friend bool operator==(const RoutineTrigger &, const RoutineTrigger &) = default;
};
[[nodiscard]] size_t qHash(const RoutineTrigger &value, size_t seed = 0);

struct Routine
{
    enum class Status { Proposed, Active, Paused };

    Routine(QString id, QString version, QString title, RoutineTrigger trigger, std::optional<QString> projectID,
            QStringList rules, std::set<ActionClass> allowedActions, QList<RecipientClass> recipientClasses,
            Status status, std::set<HardFloor> floors);

    // Fixed at construction.
    [[nodiscard]] const QString &id() const { return m_id; }

    // Set by the store to the content version whenever it proposes, applies or edits the routine.
    QString version;
    QString title;
    RoutineTrigger trigger;
    std::optional<QString> projectID;
    // In the owner's order; "Reply: " and a text is a canned reply.
    QStringList rules;
    std::set<ActionClass> allowedActions;
    QList<RecipientClass> recipientClasses;
    Status status = Status::Proposed;
    std::set<HardFloor> floors;

    // What the version fingerprints: trigger, project, rules in order, and the action words,
    // recipient names and floor words each sorted. Title, status, id and version are left out, so
    // renaming or pausing keeps the routine's earned trust.
    [[nodiscard]] QJsonObject content() const;
    [[nodiscard]] QString contentVersion() const;

    [[nodiscard]] QJsonObject toJson() const;
    // Missing or null members take their defaults, except `id` and `version`, which are required;
    // a malformed member rejects the routine. Throws Json::DecodingError.
    [[nodiscard]] static Routine fromJson(const QJsonValue &value);

    friend bool operator==(const Routine &, const Routine &) = default;

private:
    QString m_id;
};
[[nodiscard]] size_t qHash(const Routine &value, size_t seed = 0);

[[nodiscard]] QString toWord(Routine::Status value);
[[nodiscard]] std::optional<Routine::Status> routineStatusFromWord(QStringView word);

} // namespace PolicyKit
