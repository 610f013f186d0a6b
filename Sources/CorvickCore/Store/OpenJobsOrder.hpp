// The open jobs, and a job's steps, in the order the views show them, for the store's own views and
// for a reader that wants only counts and the first few of them.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QDateTime>
#include <QHash>
#include <QList>

#include <vector>

namespace Corvick {

// Open, visible, unsnoozed jobs of `loops` at `now`: calendar jobs first (soonest first), then by
// urgency, newest first. By reference into `loops`, valid while it is unchanged: on a large folder
// a copy of every open job is the main thread's longest wait.
[[nodiscard]] std::vector<const Loop *> openJobsInOrder(const QList<Loop> &loops, const QDateTime &now);
// The positions in `open` of the jobs waiting for the owner's decision, in its order: a step of
// the job's plan (among `steps`) awaits approval, or, without a plan, an unsent single reply.
[[nodiscard]] QList<qsizetype> needsApprovalAmong(const std::vector<const Loop *> &open, const QList<Step> &steps);

// Each job's steps, as positions in the list, in list order (the store's own index by job has this
// form): for a reader whose several passes go job by job, so that none of them hashes every step.
using StepPositionsByJob = QHash<QString, QList<qsizetype>>;
[[nodiscard]] StepPositionsByJob stepPositionsByJob(const QList<Step> &steps);
// Whether a job without a plan waits for the owner's decision: it is of the older single-reply
// form, and its reply is unsent.
[[nodiscard]] bool waitsWithoutPlan(const Loop &loop);
// One job's steps oldest first, undated ones first, the rest in the order given.
void sortStepsOldestFirst(QList<Step> &steps);

} // namespace Corvick
