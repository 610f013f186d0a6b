// Stamping a job as evaluated.
#include "CorvickCore/Ledger/EvaluationStamp.hpp"

namespace Corvick::EvaluationStamp {

bool isWatchingWait(const Step &step)
{
    return step.kind == StepKind::wait && StepLifecycle::status(step) == StepStatus::watching;
}

bool isOpenDraftOf(const Step &step, const QString &loopID)
{
    return step.loopID == loopID && step.awaitsApproval();
}

} // namespace Corvick::EvaluationStamp
