// The state transition every part uses to move a job, and the test of which jobs are due for review.
#pragma once

#include <QDateTime>
#include <QList>

namespace Corvick {

struct Loop;
enum class LoopState;

namespace LoopLifecycle {

// Sets the state with its status, `updatedAt` and review dates in one call: entering
// `waitingOnThem` schedules a check three weekdays out; entering `done` clears the check and snooze.
void transition(Loop &loop, LoopState state, const QDateTime &now);

// The jobs not done whose due date, next check or snooze has come (an equal time counts), in order.
[[nodiscard]] QList<Loop> dueForReview(const QList<Loop> &loops, const QDateTime &now);

} // namespace LoopLifecycle
} // namespace Corvick
