// Stamping a job as evaluated, over the store's records. The store's loading stamps jobs saved
// before they had parties, and the waits code stamps every job it evaluates: both go through here,
// so an old job comes back stamped exactly as an evaluation would have left it.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QDateTime>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>

namespace Corvick::EvaluationStamp {

// "pending" or "failed": a draft still awaiting the owner.
[[nodiscard]] bool isOpenDraftStatus(const QString &status);
// A wait step still watching for its party's reply.
[[nodiscard]] bool isWatchingWait(const Step &step);
// A step of the job that is not a wait and still awaits the owner.
[[nodiscard]] bool isOpenDraftOf(const Step &step, const QString &loopID);

// Cancels the job's watching waits and makes their open nudge drafts stale; the job itself is not
// touched. Does nothing on a read-only store, and edits the steps only when one changes.
// `Records` is the store (kept a parameter so this folder needs nothing above it).
template <typename Records> void endWaits(Records &store, const QString &loopID)
{
    if (store.readOnly())
        return;
    const QList<Step> &current = store.steps();
    const bool any = std::any_of(current.begin(), current.end(),
                                 [&](const Step &step) { return step.loopID == loopID && isWatchingWait(step); });
    if (!any)
        return;
    store.editSteps([&](QList<Step> &steps) {
        for (qsizetype i = 0; i < steps.size(); ++i) {
            if (steps.at(i).loopID != loopID || !isWatchingWait(steps.at(i)))
                continue;
            steps[i].status = QStringLiteral("cancelled");
            const std::optional<QString> nudgeID = steps.at(i).wait ? steps.at(i).wait->nudgeStepID : std::nullopt;
            if (!nudgeID)
                continue;
            const auto nudge = std::find_if(steps.begin(), steps.end(),
                                            [&](const Step &step) { return step.id == *nudgeID; });
            if (nudge != steps.end() && nudge->kind != StepKind::wait && isOpenDraftStatus(nudge->status))
                nudge->status = QStringLiteral("stale");
        }
    });
}

// Ends the waits of a done job first; then sets the job's `evaluatedVersions` and `evaluatedAt`,
// and gives its steps that are not waits and still await the owner the same versions and the
// party activity. Nothing for an unknown job. Changes memory only; never saves, never throws.
template <typename Records> void finish(Records &store, const QString &loopID, const QDateTime &at)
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
    if (std::none_of(current.begin(), current.end(), [&](const Step &step) { return isOpenDraftOf(step, loopID); }))
        return;
    store.editSteps([&](QList<Step> &steps) {
        for (Step &step : steps) {
            if (!isOpenDraftOf(step, loopID))
                continue;
            step.partyVersions = versions;
            step.partyActivityAt = activity;
        }
    });
}

} // namespace Corvick::EvaluationStamp
