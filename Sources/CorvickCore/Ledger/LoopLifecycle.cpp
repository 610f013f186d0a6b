// Job state transitions.
#include "CorvickCore/Ledger/LoopLifecycle.hpp"

#include "CorvickCore/Ledger/BusinessDays.hpp"
#include "CorvickCore/Domain/Loop.hpp"

namespace Corvick::LoopLifecycle {

void transition(Loop &loop, LoopState state, const QDateTime &now)
{
    loop.state = state;
    loop.status = state == LoopState::done ? Loop::Status::done : Loop::Status::open;
    loop.updatedAt = now;
    if (state == LoopState::waitingOnThem)
        loop.nextCheckAt = BusinessDays::add(3, now);
    if (state == LoopState::done) {
        loop.nextCheckAt.reset();
        loop.snoozedUntil.reset();
    }
}

QList<Loop> dueForReview(const QList<Loop> &loops, const QDateTime &now)
{
    auto reached = [&](const std::optional<QDateTime> &date) { return date && *date <= now; };
    QList<Loop> due;
    for (const Loop &loop : loops)
        if (loop.state != LoopState::done &&
            (reached(loop.dueAt) || reached(loop.nextCheckAt) || reached(loop.snoozedUntil)))
            due.append(loop);
    return due;
}

} // namespace Corvick::LoopLifecycle
