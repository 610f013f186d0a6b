// The open jobs in the order the views show them, for the store's own view and for a reader that
// keeps its list between changes.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"

#include <QDateTime>
#include <QList>

namespace Corvick {

// Open, visible, unsnoozed jobs of `loops` at `now`: calendar jobs first (soonest first), then by
// urgency, newest first. Into `into`, whose room is used again when no other list shares it: on a
// large folder a fresh list is megabytes of new pages the system must clear before the copy lands.
void openJobsInOrder(const QList<Loop> &loops, const QDateTime &now, QList<Loop> &into);

} // namespace Corvick
