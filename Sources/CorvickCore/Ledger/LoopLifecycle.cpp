// Job state transitions.
#include "CorvickCore/Ledger/LoopLifecycle.hpp"

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Ledger/BusinessDays.hpp"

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

namespace {

bool isDue(const Loop &loop, const QDateTime &now)
{
    auto reached = [&](const std::optional<QDateTime> &date) { return date && *date <= now; };
    return loop.state != LoopState::done &&
           (reached(loop.dueAt) || reached(loop.nextCheckAt) || reached(loop.snoozedUntil));
}

} // namespace

QList<Loop> dueForReview(const QList<Loop> &loops, const QDateTime &now)
{
    QList<Loop> due;
    for (const Loop &loop : loops)
        if (isDue(loop, now))
            due.append(loop);
    return due;
}

QList<Loop> dueForReview(const QList<Loop> &loops, const QList<qsizetype> &positions, const QDateTime &now)
{
    QList<Loop> due;
    for (const qsizetype position : positions)
        if (isDue(loops.at(position), now))
            due.append(loops.at(position));
    return due;
}

bool mayComeDue(const Loop &loop)
{
    return loop.state != LoopState::done && (loop.dueAt || loop.nextCheckAt || loop.snoozedUntil);
}

} // namespace Corvick::LoopLifecycle
