// The record rules of stamping a job as evaluated: which steps still await the owner, which waits
// still watch, and ending one wait. The stamping itself, over the store, is Store/StoreEvaluationStamp.
#pragma once

#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"

#include <QList>
#include <QString>

#include <optional>

namespace Corvick::EvaluationStamp {

// A wait step still watching for its party's reply.
[[nodiscard]] bool isWatchingWait(const Step &step);
// A step of the job that is not a wait and still awaits the owner.
[[nodiscard]] bool isOpenDraftOf(const Step &step, const QString &loopID);

// Cancels the watching wait at `wait` and makes its open nudge draft stale; `position(id)` gives
// the first step with that identifier, or -1.
template <typename Position> void cancelWait(QList<Step> &steps, qsizetype wait, Position &&position)
{
    StepLifecycle::cancel(steps[wait]);
    const std::optional<QString> nudgeID = steps.at(wait).wait ? steps.at(wait).wait->nudgeStepID : std::nullopt;
    if (!nudgeID)
        return;
    const qsizetype nudge = position(*nudgeID);
    if (nudge >= 0 && steps.at(nudge).kind != StepKind::wait)
        StepLifecycle::withdraw(steps[nudge]);
}

} // namespace Corvick::EvaluationStamp
