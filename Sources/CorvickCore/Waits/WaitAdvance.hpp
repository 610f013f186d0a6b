// Moving waits on in time: a wait whose nudge time has passed without an answer gets one nudge
// draft to the party, for the owner to approve like any other draft.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QPointer>

#include <optional>

namespace Corvick {

class Store;
struct Step;

// For every watching wait of an open job whose nudge time is at or before `now`, that has no
// nudge yet and no answer waiting in the ledger, appends a pending copy of the asking step with a
// short follow-up (or the canned reply of an active next-check routine covering the party) and
// clears the job's next check. Waits that do not qualify are skipped; a read-only store changes
// nothing. Changes memory only; never saves, never throws.
void advanceWaits(Store &store, const QDateTime &now);

// The positions of the watching waits among `steps`, in order: what `advanceWaits` starts from.
[[nodiscard]] QList<qsizetype> watchingWaitPositions(const QList<Step> &steps);

// The same as `advanceWaits(store, now)` when `watching` is `watchingWaitPositions(store.steps())`.
void advanceWaits(Store &store, const QDateTime &now, const QList<qsizetype> &watching);

// `advanceWaits` for a store advanced again and again (the check cycle): the positions of its
// watching waits are found once and kept until its steps change, so a pass over a store whose
// steps stayed as they were does not read every step again.
class WaitAdvancer
{
public:
    WaitAdvancer() = default;
    WaitAdvancer(const WaitAdvancer &) = delete;
    WaitAdvancer &operator=(const WaitAdvancer &) = delete;
    ~WaitAdvancer();

    void advance(Store &store, const QDateTime &now);

private:
    QPointer<Store> m_store;
    QMetaObject::Connection m_stepsChanged;
    std::optional<QList<qsizetype>> m_watching;
};

} // namespace Corvick
