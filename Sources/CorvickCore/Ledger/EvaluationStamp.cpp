// Stamping a job as evaluated.
#include "CorvickCore/Ledger/EvaluationStamp.hpp"

namespace Corvick::EvaluationStamp {

bool isOpenDraftStatus(const QString &status)
{
    return status == QLatin1String("pending") || status == QLatin1String("failed");
}

bool isWatchingWait(const Step &step)
{
    return step.kind == StepKind::wait && step.status == QLatin1String("watching");
}

bool isOpenDraftOf(const Step &step, const QString &loopID)
{
    return step.loopID == loopID && step.kind != StepKind::wait && isOpenDraftStatus(step.status);
}

} // namespace Corvick::EvaluationStamp
