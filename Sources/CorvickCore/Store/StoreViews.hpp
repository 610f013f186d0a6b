// The store's derived views of jobs, steps and ledger messages, computed afresh from its lists on
// every read (StoreViews.cpp); nothing is cached beyond the lists' identifier indexes.
#pragma once

#include "CorvickCore/Store/Store.hpp"

#include <QList>
#include <QString>
#include <QTimeZone>

namespace Corvick::StoreViews {

// The steps of one job, oldest first; steps without a creation time first of all.
[[nodiscard]] QList<Step> steps(const Store &store, const QString &loopID);
// Open, visible, unsnoozed jobs: calendar jobs first (soonest first), then by urgency, newest first.
[[nodiscard]] QList<Loop> openFlags(const Store &store);
// Open jobs snoozed until later, in store order.
[[nodiscard]] QList<Loop> snoozedFlags(const Store &store);
// Finished jobs, most recently changed first.
[[nodiscard]] QList<Loop> doneFlags(const Store &store);
// Finished jobs changed since the start of today in `zone`.
[[nodiscard]] qsizetype resolvedToday(const Store &store, const QTimeZone &zone = QTimeZone::systemTimeZone());
// The jobs of openFlags() that wait for the owner's decision.
[[nodiscard]] QList<Loop> needsApproval(const Store &store);
// The same of `open`, a list openFlags() gave, in its order: for a reader that holds both lists,
// which then sorts and copies the open jobs once.
[[nodiscard]] QList<Loop> needsApproval(const Store &store, const QList<Loop> &open);
// The positions in `open` of those jobs, in its order, so that a reader holding `open` need not
// copy them.
[[nodiscard]] QList<qsizetype> needsApprovalAmong(const Store &store, const QList<Loop> &open);
// The binding an approval of this step revision carries: the hash of its "send" envelope.
[[nodiscard]] Approval approval(const Step &step);
// Every ledger message, in no defined order; counts the read in the store's fullMessageReadCount.
[[nodiscard]] QList<LedgerMessage> messages(Store &store);

} // namespace Corvick::StoreViews
