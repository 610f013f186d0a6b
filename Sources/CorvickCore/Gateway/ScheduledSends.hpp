// The owner's scheduled sends as the send path needs them: the active schedule of a step and its
// cancellation (an edit at the last moment voids the approval it carries).
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"

#include <QString>

#include <optional>

namespace Corvick {

class Store;

namespace ScheduledSends {

// The first scheduled held send of the step that is holding or waiting for the owner.
[[nodiscard]] std::optional<HeldSend> activeSchedule(const Store &store, const QString &stepID);

// Cancels the active scheduled send with this identifier and drops its approval, then saves. Does
// nothing on a read-only store or for no such send. Throws CorvickError "Couldn't cancel the
// scheduled send." when the save fails (the send is restored).
void cancelScheduledSend(Store &store, const QString &heldSendID);

} // namespace ScheduledSends
} // namespace Corvick
