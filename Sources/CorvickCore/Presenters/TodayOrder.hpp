// The orders of the Today digest. Each is a strict "comes before" applied with a stable sort, so
// what no rule tells apart keeps its earlier order; keys are computed once per element.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace Corvick::TodayOrder {

// Sorts `items` stably by `before` on keys computed once per element by `keyOf`.
template <typename T, typename KeyOf, typename Before = std::less<>>
void sortByKey(QList<T> &items, KeyOf keyOf, Before before = {})
{
    using Key = std::decay_t<std::invoke_result_t<KeyOf, const T &>>;
    std::vector<std::pair<Key, qsizetype>> keyed;
    keyed.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        keyed.emplace_back(keyOf(std::as_const(items).at(i)), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto &a, const auto &b) { return before(a.first, b.first); });
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const auto &entry : keyed)
        sorted.append(std::move(items[entry.second]));
    items = std::move(sorted);
}

// An identifier's sort key: its NFC form as UTF-8, so "B2" comes before "a1" whatever the locale.
[[nodiscard]] QByteArray idKey(const QString &id);
// Id order (and the ascending text order of the fingerprint's section texts).
[[nodiscard]] bool idBefore(const QString &a, const QString &b);

// An identifier in id order, kept as its text (shared): two ASCII identifiers compare as they
// stand, and only another pair is put in idKey's form. Making that form for every job of a large
// folder, each a copy, cost more than the sort.
class IdKey
{
public:
    IdKey() = default;
    explicit IdKey(const QString &id);
    friend bool operator<(const IdKey &a, const IdKey &b);

private:
    QString m_id;
    bool m_ascii = true;
};

// How healthy a source is at `now`: 0 failing, 1 stale, 2 fresh (a success at most 1800 s old,
// or stamped after now).
[[nodiscard]] int freshnessRank(const SourceFreshness &source, const QDateTime &now);

// The job order's keys of one job; times in milliseconds since 1970.
struct JobKey
{
    int urgency = 0;
    qint64 deadline = 0;
    qint64 updated = 0;
    IdKey id;
};
[[nodiscard]] JobKey jobKey(const Loop &loop, const QDateTime &deadline);
// Lower urgency rank, then earlier deadline, then later update, then smaller id.
[[nodiscard]] bool jobBefore(const JobKey &a, const JobKey &b);

// Earlier coming-up time first (none counts as the distant future), then smaller id. Sorts
// `positions` (indices into `loops`) in place.
void sortComing(QList<qsizetype> &positions, const QList<Loop> &loops, const QMap<QString, QDateTime> &comingAt);
// The same with the times in a hash, for a caller that looks them up by the thousand.
void sortComing(QList<qsizetype> &positions, const QList<Loop> &loops, const QHash<QString, QDateTime> &comingAt);

// Failing, then stale, then fresh; at equal rank the smaller id.
void sortSources(QList<SourceFreshness> &sources, const QDateTime &now);

} // namespace Corvick::TodayOrder
