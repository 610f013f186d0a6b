// The store side of releasing scheduled work: which scheduled sends are due, turning long-overdue
// ones over to the owner, the notices about what a release pass did, and the next timed date.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Platform/Notifier.hpp"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace Corvick {

class Store;

namespace ScheduledRelease {

// A scheduled send more than this many seconds overdue without a covering check goes to the owner.
inline constexpr qint64 overdueSeconds = 900;

// The latest due time among the scheduled sends holding and due at `now`; none when nothing is due.
[[nodiscard]] std::optional<QDateTime> latestDue(const Store &store, const QDateTime &now);

// Hands every scheduled send more than 900 seconds overdue to the owner with the reason, and its
// job too (moved at `changedAt`). Saves once when anything changed; true then.
bool markOverdue(Store &store, const QDateTime &now, const QDateTime &changedAt, const QTimeZone &zone);

// Held send identifier -> its state.
using HeldStates = QHash<QString, HeldSend::State>;

// The state of every held send by identifier.
[[nodiscard]] HeldStates states(const Store &store);

// The notices of scheduled sends whose state a pass changed: sent, or held for the owner (once per
// process, tracked in `notified`), and of automatic sends the pass refused (their undo hold failed:
// "Automatic text to Ann held: " and why). Posts nothing without a notifier; `notified` grows all
// the same.
void postNotices(const Store &store, const HeldStates &before, QSet<QString> &notified, Notifier *notifier);

// The notice of a send that certainly did not go out (the sender refused it; an unknown outcome is
// not this), so an owner who left the window learns it is back on their list. Posts nothing
// without a notifier.
void postNotSent(const Store &store, const Step &step, const QString &error, Notifier *notifier);

// The earliest date later than `now` when something timed comes due: an active repeating routine's
// next occurrence, a holding send's release, a job's visibleFrom. None when nothing is ahead.
[[nodiscard]] std::optional<QDateTime> nextDate(const Store &store, const QDateTime &now, const QTimeZone &zone);

// The milliseconds a one-shot timer waits for `date`: at least 10, at most what a QTimer holds.
[[nodiscard]] int timerInterval(const QDateTime &now, const QDateTime &date);

} // namespace ScheduledRelease
} // namespace Corvick
