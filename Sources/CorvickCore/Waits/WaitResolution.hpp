// Resolving and ending waits: the open waits of a job, the ledger message that answers one, what
// an answer does to the job's plan, and cancelling the waits of a job that ended.
#pragma once

#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Waits/WaitAnswer.hpp"

#include <QList>
#include <QString>
#include <optional>

namespace Corvick {

class Store;

// A watching wait step and the ledger message that answers it.
struct AnsweredWait
{
    Step step;
    LedgerMessage message;
};

// The job's wait steps still "watching", in store order; none for a done job. A job identifier
// that no job has still lists its watching wait steps.
[[nodiscard]] QList<Step> watchingWaits(const Store &store, const QString &loopID);

// The first watching wait of the job, in store order, that the job's ledger answers, with the
// earliest answering message: one from the wait's party, not outbound, in a later second than the
// question. Nothing for an unknown job or when no wait is answered.
[[nodiscard]] std::optional<AnsweredWait> waitAnswer(Store &store, const QString &loopID);

// Resolves the wait with the answering message and moves the job on: a yes or no fills the one
// step that waited for it, a question back gets a drafted reply, anything else asks the owner.
// Does nothing on a read-only store, for a wait no longer watching, an unknown job, or a message
// from another party or not later than the question. Changes memory only.
void resolveWait(Store &store, const QString &loopID, const std::optional<WaitAnswer> &answer, const Step &step,
                 const LedgerMessage &message);

// Cancels the job's watching waits and makes their open nudge drafts stale; the job itself is not
// touched. Does nothing on a read-only store. Changes memory only.
void endWaits(Store &store, const QString &loopID);

namespace WaitResolution {
// The answer search over given wait steps of the job (positions in the store's steps, in store
// order) and the job's ledger; `waitAnswer` and the advancing of waits share it.
[[nodiscard]] std::optional<AnsweredWait> answerAmong(Store &store, const Loop &loop,
                                                      const QList<qsizetype> &waitPositions);
} // namespace WaitResolution

} // namespace Corvick
