// Times a model proposes for a job (an appointment, a deadline, a promise, a follow-up), believed
// only when the quoted evidence stands in the conversation and the times are explicit and plausible.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace Corvick {

enum class WhenKind { appointment, deadline, promise, followUp };

[[nodiscard]] QString toWord(WhenKind kind);
// Exact, case-sensitive words; nullopt otherwise.
[[nodiscard]] std::optional<WhenKind> whenKindFromWord(QStringView word);

// The `when` object of the triage model's answer; field names are its JSON keys.
struct TriageWhen
{
    WhenKind kind = WhenKind::appointment;
    std::optional<QString> starts_at;
    std::optional<QString> ends_at;
    std::optional<QString> due_at;
    QString evidence;
    std::optional<bool> date_only;

    // Throws Json::JsonError when `kind` or `evidence` is missing or a value has the wrong type.
    [[nodiscard]] static TriageWhen fromJson(const QJsonObject &object);
    [[nodiscard]] QJsonObject toJson() const;
};

namespace LoopTimes {

struct Validated
{
    WhenKind kind = WhenKind::appointment;
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    std::optional<QDateTime> due;
    QString evidence;
    bool dateOnly = false;

    friend bool operator==(const Validated &, const Validated &) = default;
};

// The accepted form of `when`, or nothing when any check fails (nothing is partly repaired).
[[nodiscard]] std::optional<Validated> validated(const std::optional<TriageWhen> &when, const QList<QString> &texts,
                                                 const QDateTime &now);

} // namespace LoopTimes
} // namespace Corvick
