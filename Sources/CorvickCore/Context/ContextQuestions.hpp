// Applying a resolved frame to its job, and the questions that close a frame's gaps: asking one,
// and turning the owner's answer into an approved, scoped memory fact. Main thread only.
#pragma once

#include "CorvickCore/Domain/Context.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace Corvick {

class Store;

namespace ContextQuestions {

// Keeps the frame as the job's latest, sets the job's project, place, parties and reason from it,
// and either follows the approved playbook or asks the owner about one gap (unless an approved
// fact already answers it, in which case the job is sent back for resolution). A job that does
// not exist is ignored. Does not save.
void enforceContext(Store &store, const ContextFrame &frame, const QString &loopID);

// Records the owner's answer (the JSON text of the slot's value) in one of the question's scopes,
// marks every equivalent question answered and sends the affected jobs back for resolution.
// Throws CorvickError "Question or scope unavailable", the decoder's error for a value that does
// not read (nothing changed), or "Couldn't save the answer" (the changes stay in memory).
void answer(Store &store, const QString &questionStepID, const QByteArray &value, const MemoryScope &scope);
// The same with a decision owner, written with the store's encoder.
void answer(Store &store, const QString &questionStepID, const DecisionOwner &owner, const MemoryScope &scope);

// The offered answers to a question about `slot`.
[[nodiscard]] QStringList questionSuggestions(const Store &store, SlotName slot, const Subject &subject);
// The question asked about `slot`; `threshold` is the frame's decision owner's money limit.
[[nodiscard]] QString questionText(SlotName slot, RequestType requestType, const Subject &subject,
                                   std::optional<double> threshold);
// A money amount in English form whatever the process locale: "," grouping, "." decimal point,
// the shortest decimals that read back as the same number (2500 -> "2,500", 1234.5 -> "1,234.5").
[[nodiscard]] QString amountText(double amount);

} // namespace ContextQuestions
} // namespace Corvick
