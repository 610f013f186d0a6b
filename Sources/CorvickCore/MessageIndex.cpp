// The in-memory message index: ordered buckets per conversation, bisection inserts and lookups.
#include "CorvickCore/MessageIndex.hpp"

#include "CorvickCore/StoreJson.hpp"

#include <algorithm>

namespace Corvick {

namespace {

std::optional<QByteArray> storedText(const LedgerMessage &message)
{
    try {
        return StoreJson::bytes(message);
    } catch (const Error &) {
        return std::nullopt;
    }
}

// Before: earlier `at`, or the same `at` and a smaller `id`.
bool before(const LedgerMessage &a, const QDateTime &at, const QString &id)
{
    return a.at < at || (a.at == at && a.id < id);
}

} // namespace

bool MessageIndex::insert(const LedgerMessage &message)
{
    const auto held = m_values.constFind(message.id);
    if (held != m_values.cend()) {
        if (storedText(*held) == storedText(message))
            return false;
        QList<LedgerMessage> &old = m_buckets[held->conversationID];
        old.removeIf([&](const LedgerMessage &m) { return m.id == message.id; });
    }
    m_values.insert(message.id, message);
    QList<LedgerMessage> &bucket = m_buckets[message.conversationID];
    const auto position = std::partition_point(bucket.begin(), bucket.end(), [&](const LedgerMessage &m) {
        return before(m, message.at, message.id);
    });
    bucket.insert(position, message);
    m_dirty.insert(message.id);
    return true;
}

void MessageIndex::load(const QList<LedgerMessage> &messages)
{
    m_buckets.clear();
    m_values.clear();
    m_dirty.clear();
    m_lastScanned = 0;
    m_values.reserve(messages.size());
    for (const LedgerMessage &message : messages)
        insert(message);
    m_dirty.clear();
}

QList<LedgerMessage> MessageIndex::messages(const QSet<QString> &conversationIDs, const QDateTime &since)
{
    m_lastScanned = 0;
    QStringList ids(conversationIDs.cbegin(), conversationIDs.cend());
    std::sort(ids.begin(), ids.end());
    QList<LedgerMessage> out;
    for (const QString &id : ids) {
        const auto bucket = m_buckets.constFind(id);
        if (bucket == m_buckets.cend())
            continue;
        const auto first = std::partition_point(bucket->cbegin(), bucket->cend(),
                                                [&](const LedgerMessage &m) { return m.at < since; });
        m_lastScanned += bucket->cend() - first;
        out.append(QList<LedgerMessage>(first, bucket->cend()));
    }
    return out;
}

std::optional<LedgerMessage> MessageIndex::latest(const QString &conversationID,
                                                  std::optional<LedgerMessage::Direction> direction) const
{
    const auto bucket = m_buckets.constFind(conversationID);
    if (bucket == m_buckets.cend())
        return std::nullopt;
    for (auto it = bucket->crbegin(); it != bucket->crend(); ++it) {
        if (!direction || it->direction == *direction)
            return *it;
    }
    return std::nullopt;
}

QList<LedgerMessage> MessageIndex::recent(const QSet<QString> &conversationIDs, qsizetype limit) const
{
    const qsizetype n = std::max<qsizetype>(limit, 0);
    QList<LedgerMessage> gathered;
    for (const QString &id : conversationIDs) {
        const auto bucket = m_buckets.constFind(id);
        if (bucket == m_buckets.cend())
            continue;
        gathered.append(bucket->mid(std::max<qsizetype>(bucket->size() - n, 0)));
    }
    std::stable_sort(gathered.begin(), gathered.end(),
                     [](const LedgerMessage &a, const LedgerMessage &b) { return a.at > b.at; });
    return gathered.mid(0, n);
}

QList<LedgerMessage> MessageIndex::pending() const
{
    QList<LedgerMessage> out;
    out.reserve(m_dirty.size());
    for (const QString &id : m_dirty) {
        const auto held = m_values.constFind(id);
        if (held != m_values.cend())
            out.append(*held);
    }
    return out;
}

} // namespace Corvick
