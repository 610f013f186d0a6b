// Stamping a job as evaluated.
#include "CorvickCore/Waits/Evaluation.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreEvaluationStamp.hpp"

namespace Corvick {

void finishEvaluation(Store &store, const QString &loopID, const QDateTime &at)
{
    EvaluationStamp::finish(store, loopID, at);
}

} // namespace Corvick
