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
// The same among the jobs at `positions` only, in their order.
[[nodiscard]] QList<Loop> dueForReview(const QList<Loop> &loops, const QList<qsizetype> &positions,
                                       const QDateTime &now);
// Whether a job can come due at some time: not done, with a due date, next check or snooze.
[[nodiscard]] bool mayComeDue(const Loop &loop);

} // namespace LoopLifecycle
} // namespace Corvick
