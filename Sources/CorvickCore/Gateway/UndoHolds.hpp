// Undo holds: a draft the policy would let go out on its own waits out the policy's undo window,
// during which the owner can undo it. A step is held at most once in its life.
#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>

namespace Corvick {

class Gateway;
class Store;
struct Step;

namespace UndoHolds {

// Puts the step on an undo hold when the gateway's preview gives it a hold length; false when the
// step does not qualify (setup not done, read-only, ever held, missing, or the owner must approve).
// The preview's and the payload hash's failures pass on; a failed save throws "Couldn't save undo
// hold" with the hold kept in memory.
bool holdIfAutoSendable(Gateway &gateway, const QString &stepID, const QDateTime &now);

// The release timer's offer of one awaiting draft: holds it exactly when holdIfAutoSendable
// would, but first answers false from what is cheap to know, without the preview or the payload
// hash: setup not done, read-only, no step, or no send the trust ladder lets go out on its own
// under the routine the gateway's policy gives the step. A policy decision allows a send only at
// that level, so a draft turned away here could never have been held (the single offer would
// have returned false or failed).
bool offer(Gateway &gateway, const QString &stepID, const QDateTime &now);

// Whether any draft could be put on an undo hold now: setup done, writable, and some send record
// of the trust ladder at the automatic level. False means every offer would answer no.
[[nodiscard]] bool mayHoldAny(const Store &store);

// The identifiers of the routines some send record of the trust ladder lets go out on their own
// (at whatever version), or none when mayHoldAny is false. The routine a policy gives a draft is
// its own routine or the manual one, so a draft whose routine is not among them (see
// `mayHold`) is one `offer` would turn away: a tick with thousands of drafts judges each by a look-up,
// not by a policy made for it.
[[nodiscard]] QSet<QString> automaticSendRoutines(const Store &store);
[[nodiscard]] bool mayHold(const Step &step, const QSet<QString> &automaticSendRoutines);

// Cancels the holding undo hold with this identifier and saves; anything else is left alone.
// Throws "Couldn't save undo" when the save fails (the cancellation stays in memory).
void undoHeldSend(Store &store, const QString &heldSendID);

} // namespace UndoHolds
} // namespace Corvick
