// The Today digest's orders.
#include "CorvickCore/Presenters/TodayOrder.hpp"

#include "CorvickCore/Support/Fmt.hpp"

#include <algorithm>
#include <vector>

namespace Corvick::TodayOrder {

namespace {

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// The rank's boundary: a success at most this old is fresh.
constexpr qint64 freshMilliseconds = 1800 * 1000;

} // namespace

QByteArray idKey(const QString &id)
{
    // ASCII is its own NFC form; most identifiers are, and normalising costs.
    return isAscii(id) ? id.toLatin1() : id.normalized(QString::NormalizationForm_C).toUtf8();
}

bool idBefore(const QString &a, const QString &b)
{
    return idKey(a) < idKey(b);
}

int freshnessRank(const SourceFreshness &source, const QDateTime &now)
{
    if (source.lastError)
        return 0;
    if (source.collectionNote || !source.lastSuccessAt)
        return 1;
    return source.lastSuccessAt->msecsTo(now) <= freshMilliseconds ? 2 : 1;
}

JobKey jobKey(const Loop &loop, const QDateTime &deadline)
{
    return JobKey{rank(loop.urgency), deadline, loop.updatedAt, idKey(loop.id)};
}

bool jobBefore(const JobKey &a, const JobKey &b)
{
    if (a.urgency != b.urgency)
        return a.urgency < b.urgency;
    if (a.deadline != b.deadline)
        return a.deadline < b.deadline;
    if (a.updated != b.updated)
        return a.updated > b.updated;
    return a.id < b.id;
}

void sortComing(QList<qsizetype> &positions, const QList<Loop> &loops, const QMap<QString, QDateTime> &comingAt)
{
    struct Keyed
    {
        QDateTime at;
        QByteArray id;
        qsizetype position;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(positions.size()));
    const QDateTime never = Fmt::distantFuture();
    for (const qsizetype position : positions) {
        const Loop &loop = loops.at(position);
        keyed.push_back({comingAt.value(loop.id, never), idKey(loop.id), position});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.at != b.at)
            return a.at < b.at;
        return a.id < b.id;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        positions[qsizetype(i)] = keyed[i].position;
}

void sortSources(QList<SourceFreshness> &sources, const QDateTime &now)
{
    struct Keyed
    {
        int rank;
        QByteArray id;
        SourceFreshness source;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(sources.size()));
    for (const SourceFreshness &source : sources)
        keyed.push_back({freshnessRank(source, now), idKey(source.id), source});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.id < b.id;
    });
    sources.clear();
    for (Keyed &entry : keyed)
        sources.append(std::move(entry.source));
}

} // namespace Corvick::TodayOrder
