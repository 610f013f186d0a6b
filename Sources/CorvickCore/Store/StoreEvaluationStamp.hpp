// Stamping a job as evaluated, over the store's records. The store's loading stamps jobs saved
// before they had parties, and the waits code stamps every job it evaluates: both go through here,
// so an old job comes back stamped exactly as an evaluation would have left it.
#pragma once

#include "CorvickCore/Ledger/EvaluationStamp.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreParties.hpp"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <utility>
#include <vector>

namespace Corvick::EvaluationStamp {

// Cancels the job's watching waits and makes their open nudge drafts stale; the job itself is not
// touched. Does nothing on a read-only store, and edits the steps only when one changes.
void endWaits(Store &store, const QString &loopID);

// For each job in turn, as `finish` does for one: ends the waits of a done job first; then sets the
// job's `evaluatedVersions` and `evaluatedAt`, and gives its steps that are not waits and still
// await the owner the same versions and the party activity. `at(loop, activity)` gives the job's
// evaluation time from its parties' latest activity. Unknown jobs are skipped. The steps are
// found through the store's index by job, so stamping one job reads its own steps alone. Changes
// memory only; never saves, never throws.
// Up to this many jobs are stamped one record at a time.
constexpr std::size_t kStampedOneByOne = 8;

template <typename At> void finishEach(Store &store, const QList<QString> &loopIDs, At &&at)
{
    struct Job
    {
        qsizetype index;
        QMap<QString, qint64> versions;
        QMap<QString, QDateTime> activity;
        QDateTime at;
        bool done;
    };
    const QList<Loop> &loops = store.loops();
    std::vector<Job> jobs;
    // Each job's steps through the store's index by job, so stamping one job reads its own alone.
    QHash<QString, QList<qsizetype>> stepsOf;
    for (const QString &loopID : loopIDs) {
        const std::optional<qsizetype> found = store.index(loopID);
        if (!found)
            continue;
        const Loop &loop = loops.at(*found);
        QMap<QString, QDateTime> activity = StoreParties::partyActivity(store, loop);
        QDateTime time = at(loop, std::as_const(activity));
        jobs.push_back({*found, StoreParties::partyVersions(store, loop), std::move(activity), std::move(time),
                        loop.state == LoopState::done});
        stepsOf.insert(loopID, store.stepsInGroup(loopID));
    }
    if (jobs.empty())
        return;
    const QList<Step> &current = store.steps();
    // Ending a job's waits only makes drafts stale, so the steps change exactly when some done job
    // has a watching wait or some job an open draft now; a store that does not change them is
    // left without an edit, as one job at a time leaves it.
    const bool ending = !store.readOnly();
    bool changes = false;
    for (const Job &job : jobs) {
        const QString &loopID = loops.at(job.index).id;
        for (const qsizetype i : std::as_const(stepsOf[loopID]))
            changes = changes || (job.done && ending && isWatchingWait(current.at(i))) ||
                      isOpenDraftOf(current.at(i), loopID);
    }
    // A few jobs (one, after its evaluation) are stamped one by one, so the save writes their rows
    // alone; the jobs of a check at once.
    const auto stamp = [](Loop &loop, const Job &job) {
        loop.evaluatedVersions = job.versions;
        loop.evaluatedAt = job.at;
    };
    if (jobs.size() <= kStampedOneByOne)
        for (const Job &job : jobs)
            store.editLoop(job.index, [&](Loop &loop) { stamp(loop, job); });
    else
        store.editAllLoops([&](QList<Loop> &edited) {
            for (const Job &job : jobs)
                stamp(edited[job.index], job);
        });
    if (!changes)
        return;
    store.editAllSteps([&](QList<Step> &steps) {
        QHash<QString, qsizetype> stepAt; // the first step with each identifier, made when a wait ends
        const auto position = [&](const QString &id) {
            if (stepAt.isEmpty())
                for (qsizetype i = steps.size(); i-- > 0;)
                    stepAt.insert(steps.at(i).id, i);
            return stepAt.value(id, -1);
        };
        for (const Job &job : jobs) {
            const QString &loopID = store.loops().at(job.index).id;
            const QList<qsizetype> &mine = stepsOf[loopID];
            if (job.done && ending)
                for (const qsizetype i : mine)
                    if (isWatchingWait(steps.at(i)))
                        cancelWait(steps, i, position);
            for (const qsizetype i : mine) {
                if (!isOpenDraftOf(steps.at(i), loopID))
                    continue;
                steps[i].partyVersions = job.versions;
                steps[i].partyActivityAt = job.activity;
            }
        }
    });
}

// Stamps one job at `at`: `finishEach` for it alone.
void finish(Store &store, const QString &loopID, const QDateTime &at);

} // namespace Corvick::EvaluationStamp
