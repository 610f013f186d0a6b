// The owner's scheduled sends: approving a draft now to send it later, moving or cancelling that
// send, the agent's proposed time, and saving an edited draft (which voids every earlier approval,
// a schedule's included). Main thread only; every change saves before it returns.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"

#include <QDateTime>
#include <QString>

#include <optional>

namespace Corvick {

class Store;

namespace ScheduledSends {

// Schedules the approved step revision for `at` as a held send carrying the approval; any active
// hold or schedule of the step is cancelled. Throws CorvickError "Review this draft and choose a
// future time." (read-only, demo data, setup not done, `at` not after `now`, no pending or failed
// draft, an approval of another revision, conversation version or payload), the approval check's
// own sentence, or "Couldn't save the scheduled send." (memory restored).
void scheduleSend(Store &store, const QString &stepID, const Approval &approval, const QDateTime &at,
                  const QDateTime &now);

// Moves a holding scheduled send to `at`; the approval is not checked again. Throws "Review this
// draft and choose a future time." or "Couldn't save the new time." (restored).
void rescheduleSend(Store &store, const QString &heldSendID, const QDateTime &at, const QDateTime &now);

// The first scheduled held send of the step that is holding or waiting for the owner.
[[nodiscard]] std::optional<HeldSend> activeSchedule(const Store &store, const QString &stepID);

// Cancels the active scheduled send with this identifier and drops its approval, then saves. Does
// nothing on a read-only store or for no such send. Throws CorvickError "Couldn't cancel the
// scheduled send." when the save fails (the send is restored).
void cancelScheduledSend(Store &store, const QString &heldSendID);

// The time the agent proposed for the step, while it is still ahead and the step was never
// scheduled (a cancelled or finished schedule counts).
[[nodiscard]] std::optional<QDateTime> proposedScheduleTime(const Store &store, const Step &step, const QDateTime &now);

// Lets the context memory learn from an edit (or an approval) of a draft before it changes; any
// change first cancels the step's active schedule. Never fails.
void noteDraftEdit(Store &store, const QString &stepID, const QString &newTo, const QString &newBody);

// Stores the owner's edit of a pending or failed draft as a new revision that needs approving
// again, after cancelling its schedule. Nothing when neither body nor recipient changed. Throws
// "Review this draft again.", "Check the conversation before editing this draft." (a send of it
// may have left and is not reconciled yet), the cancellation's failure, or "Couldn't save this
// edit." (the step restored; a cancelled schedule stays cancelled).
void saveDraftEdit(Store &store, const QString &stepID, const QString &body, const QString &recipient);

} // namespace ScheduledSends
} // namespace Corvick
