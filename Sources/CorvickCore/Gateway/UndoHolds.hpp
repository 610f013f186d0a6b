// Undo holds: a draft the policy would let go out on its own waits out the policy's undo window,
// during which the owner can undo it. A step is held at most once in its life.
#pragma once

#include <QDateTime>
#include <QString>

namespace Corvick {

class Gateway;
class Store;

namespace UndoHolds {

// Puts the step on an undo hold when the gateway's preview gives it a hold length; false when the
// step does not qualify (setup not done, read-only, ever held, missing, or the owner must approve).
// The preview's and the payload hash's failures pass on; a failed save throws "Couldn't save undo
// hold" with the hold kept in memory.
bool holdIfAutoSendable(Gateway &gateway, const QString &stepID, const QDateTime &now);

// Cancels the holding undo hold with this identifier and saves; anything else is left alone.
// Throws "Couldn't save undo" when the save fails (the cancellation stays in memory).
void undoHeldSend(Store &store, const QString &heldSendID);

} // namespace UndoHolds
} // namespace Corvick
