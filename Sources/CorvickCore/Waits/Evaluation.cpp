// Stamping a job as evaluated.
#include "CorvickCore/Waits/Evaluation.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Waits/WaitResolution.hpp"
#include "CorvickCore/Waits/WaitSteps.hpp"

#include <algorithm>

namespace Corvick {

void finishEvaluation(Store &store, const QString &loopID, const QDateTime &at)
{
    if (!store.index(loopID))
        return;
    if (store.loops().at(*store.index(loopID)).state == LoopState::done)
        endWaits(store, loopID);
    // Looked up again: ending the waits does not move jobs, but the position is not kept across calls.
    const qsizetype index = *store.index(loopID);
    const Loop &loop = store.loops().at(index);
    const QMap<QString, qint64> versions = store.partyVersions(loop);
    const QMap<QString, QDateTime> activity = store.partyActivity(loop);
    store.editLoops([&](QList<Loop> &loops) {
        loops[index].evaluatedVersions = versions;
        loops[index].evaluatedAt = at;
    });
    const QList<Step> &current = store.steps();
    const bool anyOpen = std::any_of(current.begin(), current.end(), [&](const Step &step) {
        return step.loopID == loopID && step.kind != StepKind::wait && WaitSteps::isOpenDraftStatus(step.status);
    });
    if (!anyOpen)
        return;
    store.editSteps([&](QList<Step> &steps) {
        for (Step &step : steps) {
            if (step.loopID != loopID || step.kind == StepKind::wait || !WaitSteps::isOpenDraftStatus(step.status))
                continue;
            step.partyVersions = versions;
            step.partyActivityAt = activity;
        }
    });
}

} // namespace Corvick
