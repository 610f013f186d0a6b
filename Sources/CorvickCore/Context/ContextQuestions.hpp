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
// not exist is ignored. The frame kept is the settled one (below), which it gives back, so that
// a caller that goes on with it does not settle it again. Does not save.
ContextFrame enforceContext(Store &store, const ContextFrame &frame, const QString &loopID);
// The same with a frame already settled for the job (`settled` below), kept as it is.
void enforceSettled(Store &store, const ContextFrame &frame, const QString &loopID);

// Records the owner's answer (the JSON text of the slot's value) for the job that asked and, given
// one of the question's scopes, as an approved fact there: every equivalent question in that scope
// is answered and the affected jobs go back for resolution. Without a scope the answer holds for
// the asking job alone. Throws CorvickError "Question or scope unavailable", the decoder's error
// for a value that does not read (nothing changed), or "Couldn't save the answer" (the changes
// stay in memory).
void answer(Store &store, const QString &questionStepID, const QByteArray &value,
            const std::optional<MemoryScope> &scope);
// The same with a decision owner, written with the store's encoder.
void answer(Store &store, const QString &questionStepID, const DecisionOwner &owner,
            const std::optional<MemoryScope> &scope);

// Whether the job waits on the owner's answer to a context question of its own.
[[nodiscard]] bool asking(const Store &store, const QString &loopID);
// The text of that question, when the job waits on one.
[[nodiscard]] std::optional<QString> openQuestion(const Store &store, const QString &loopID);

// The frame with what the owner already settled for this job: each slot he answered for it holds
// his answer (a decision that "depends on the job" is his own for this one), so he is never asked
// the same twice; and the job's place or project is no gap where the index holds none to choose.
[[nodiscard]] ContextFrame settled(const Store &store, const ContextFrame &frame, const QString &loopID);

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
