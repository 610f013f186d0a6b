// The orders of the Today digest. Each is a strict "comes before" applied with a stable sort, so
// what no rule tells apart keeps its earlier order; keys are computed once per element.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

namespace Corvick::TodayOrder {

// An identifier's sort key: its NFC form as UTF-8, so "B2" comes before "a1" whatever the locale.
[[nodiscard]] QByteArray idKey(const QString &id);
// Id order (and the ascending text order of the fingerprint's section texts).
[[nodiscard]] bool idBefore(const QString &a, const QString &b);

// How healthy a source is at `now`: 0 failing, 1 stale, 2 fresh (a success at most 1800 s old,
// or stamped after now).
[[nodiscard]] int freshnessRank(const SourceFreshness &source, const QDateTime &now);

// The job order's keys of one job.
struct JobKey
{
    int urgency = 0;
    QDateTime deadline;
    QDateTime updated;
    QByteArray id;
};
[[nodiscard]] JobKey jobKey(const Loop &loop, const QDateTime &deadline);
// Lower urgency rank, then earlier deadline, then later update, then smaller id.
[[nodiscard]] bool jobBefore(const JobKey &a, const JobKey &b);

// Earlier coming-up time first (none counts as the distant future), then smaller id. Sorts
// `positions` (indices into `loops`) in place.
void sortComing(QList<qsizetype> &positions, const QList<Loop> &loops, const QMap<QString, QDateTime> &comingAt);

// Failing, then stale, then fresh; at equal rank the smaller id.
void sortSources(QList<SourceFreshness> &sources, const QDateTime &now);

} // namespace Corvick::TodayOrder
