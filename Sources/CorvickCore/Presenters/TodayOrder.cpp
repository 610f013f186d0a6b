// The Today digest's orders.
#include "CorvickCore/Presenters/TodayOrder.hpp"

#include "CorvickCore/Support/Fmt.hpp"

#include <algorithm>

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

// The ASCII test runs once here, so the many comparisons of a sort don't scan the text again.
IdKey::IdKey(const QString &id)
    : m_id(id)
    , m_ascii(isAscii(id))
{
}

// Both paths must give one consistent order, or the sort's result would be undefined. They do:
// ASCII code units order exactly as the UTF-8 bytes used for a mixed pair. Two spellings with the
// same NFC form compare as equal, neither before the other.
bool operator<(const IdKey &a, const IdKey &b)
{
    // ASCII text compares by its code units as its Latin-1 bytes do.
    if (a.m_ascii && b.m_ascii)
        return QStringView(a.m_id).compare(QStringView(b.m_id), Qt::CaseSensitive) < 0;
    return idKey(a.m_id) < idKey(b.m_id);
}

bool idBefore(const QString &a, const QString &b)
{
    return idKey(a) < idKey(b);
}

int freshnessRank(const SourceFreshness &source, const QDateTime &now)
{
    // An error outranks everything else, so a source with a recent success still counts as
    // failing.
    if (source.lastError)
        return 0;
    if (source.collectionNote || !source.lastSuccessAt)
        return 1;
    // A success exactly 1,800,000 ms old is still fresh, and one of 1,800,001 ms is stale. A stamp
    // after now gives a negative age, which passes as fresh.
    return source.lastSuccessAt->msecsTo(now) <= freshMilliseconds ? 2 : 1;
}

JobKey jobKey(const Loop &loop, const QDateTime &deadline)
{
    return JobKey{rank(loop.urgency), deadline.toMSecsSinceEpoch(), loop.updatedAt.toMSecsSinceEpoch(), IdKey(loop.id)};
}

bool jobBefore(const JobKey &a, const JobKey &b)
{
    if (a.urgency != b.urgency)
        return a.urgency < b.urgency;
    if (a.deadline != b.deadline)
        return a.deadline < b.deadline;
    // The comparison turns round here: the larger time, the later update, comes first.
    if (a.updated != b.updated)
        return a.updated > b.updated;
    return a.id < b.id;
}

namespace {

template <typename TimeByID>
void sortComingBy(QList<qsizetype> &positions, const QList<Loop> &loops, const TimeByID &comingAt)
{
    const QDateTime never = Fmt::distantFuture();
    sortByKey(positions, [&](qsizetype position) {
        const Loop &loop = loops.at(position);
        // Jobs without a time all share the distant-future key, so they end up last and in id
        // order among themselves. The lookup with a default works alike on the map and the hash,
        // which lets one template serve both overloads.
        return std::pair(comingAt.value(loop.id, never).toMSecsSinceEpoch(), IdKey(loop.id));
    });
}

} // namespace

void sortComing(QList<qsizetype> &positions, const QList<Loop> &loops, const QMap<QString, QDateTime> &comingAt)
{
    sortComingBy(positions, loops, comingAt);
}

void sortComing(QList<qsizetype> &positions, const QList<Loop> &loops, const QHash<QString, QDateTime> &comingAt)
{
    sortComingBy(positions, loops, comingAt);
}

void sortSources(QList<SourceFreshness> &sources, const QDateTime &now)
{
    sortByKey(sources,
              [&](const SourceFreshness &source) { return std::pair(freshnessRank(source, now), idKey(source.id)); });
}

} // namespace Corvick::TodayOrder
