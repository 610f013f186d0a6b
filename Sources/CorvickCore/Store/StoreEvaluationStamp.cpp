// Ending a job's waits and stamping one job, over the store.
#include "CorvickCore/Store/StoreEvaluationStamp.hpp"

#include <algorithm>

namespace Corvick::EvaluationStamp {

void endWaits(Store &store, const QString &loopID)
{
    if (store.readOnly())
        return;
    const QList<Step> &current = store.steps();
    const QList<qsizetype> own = store.stepsInGroup(loopID);
    const bool any =
        std::any_of(own.begin(), own.end(), [&](qsizetype position) { return isWatchingWait(current.at(position)); });
    if (!any)
        return;
    store.editAllSteps([&](QList<Step> &steps) {
        const auto position = [&steps](const QString &id) {
            const auto found =
                std::find_if(steps.cbegin(), steps.cend(), [&](const Step &step) { return step.id == id; });
            return found == steps.cend() ? qsizetype(-1) : qsizetype(found - steps.cbegin());
        };
        for (qsizetype i = 0; i < steps.size(); ++i) {
            if (steps.at(i).loopID == loopID && isWatchingWait(steps.at(i)))
                cancelWait(steps, i, position);
        }
    });
}

void finish(Store &store, const QString &loopID, const QDateTime &at)
{
    finishEach(store, {loopID}, [&at](const Loop &, const QMap<QString, QDateTime> &) { return at; });
}

} // namespace Corvick::EvaluationStamp
