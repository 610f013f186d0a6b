// Small step-list helpers shared by the wait operations.
#pragma once

#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Ledger/EvaluationStamp.hpp"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace Corvick {
class Store;
} // namespace Corvick

namespace Corvick::WaitSteps {

// The prefixes of the steps written around a wait.
inline const QString kWaitPrefix = QStringLiteral("wait:");
inline const QString kAfterPrefix = QStringLiteral("after:");
inline const QString kNudgePrefix = QStringLiteral("nudge:");
inline const QString kReplyPrefix = QStringLiteral("reply:");
inline const QString kClarifyPrefix = QStringLiteral("clarify:");
inline const QString kWrittenBy = QStringLiteral("Corvick");

// Position of the first step with exactly this identifier.
[[nodiscard]] std::optional<qsizetype> firstStep(const QList<Step> &steps, const QString &id);

// Replaces whole elements equal to `from`; a substring replace would turn "S10" into "W0".
void replaceDependency(QStringList &dependsOn, const QString &from, const QString &to);

// The activity version of the store's first conversation with this identifier, if one has it.
[[nodiscard]] std::optional<qint64> activityVersion(const Store &store, const std::optional<QString> &conversationID);

// Makes a step a new pending draft written by the system at `now`: revision 1, and nothing left of
// where the step it was made from came from (routine, run, playbook rule, error, evidence, decision).
void redraft(Step &step, const QDateTime &now);

// An instant floored to the whole second: the store keeps no fraction, so "after the question"
// is decided on whole seconds to read the same before and after a save.
[[nodiscard]] qint64 wholeSeconds(const QDateTime &instant);

} // namespace Corvick::WaitSteps
