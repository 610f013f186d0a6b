// The in-memory message index: ordered buckets per conversation, bisection inserts and lookups.
#include "CorvickCore/Ledger/MessageIndex.hpp"

#include "CorvickCore/Support/StoreJson.hpp"

#include <algorithm>

namespace Corvick {

namespace {

std::optional<QByteArray> storedText(const LedgerMessage &message)
{
    try {
        return StoreJson::bytes(message);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Bucket order: by `at`, then by `id`.
bool before(const LedgerMessage *a, const LedgerMessage *b)
{
    return a->at < b->at || (a->at == b->at && a->id < b->id);
}

} // namespace

MessageIndex::MessageIndex(const MessageIndex &other)
    : m_values(other.m_values)
    , m_dirty(other.m_dirty)
    , m_lastScanned(other.m_lastScanned)
{
    for (auto it = other.m_buckets.cbegin(); it != other.m_buckets.cend(); ++it) {
        Bucket &bucket = m_buckets[it.key()];
        bucket.reserve(it->size());
        for (const LedgerMessage *message : *it)
            bucket.append(&m_values.at(message->id));
    }
}

MessageIndex &MessageIndex::operator=(const MessageIndex &other)
{
    if (this != &other)
        *this = MessageIndex(other);
    return *this;
}

void MessageIndex::place(const LedgerMessage *message)
{
    Bucket &bucket = m_buckets[message->conversationID];
    bucket.insert(
        std::partition_point(bucket.begin(), bucket.end(), [&](const LedgerMessage *m) { return before(m, message); }),
        message);
}

bool MessageIndex::insert(const LedgerMessage &message)
{
    const auto held = m_values.find(message.id);
    if (held != m_values.end()) {
        if (storedText(held->second) == storedText(message))
            return false;
        m_buckets[held->second.conversationID].removeAll(&held->second);
        held->second = message; // same node: the address stays valid
        place(&held->second);
    } else {
        place(&m_values.emplace(message.id, message).first->second);
    }
    m_dirty.insert(message.id);
    return true;
}

void MessageIndex::load(const QList<LedgerMessage> &messages)
{
    m_buckets.clear();
    m_values.clear();
    m_dirty.clear();
    m_lastScanned = 0;
    m_values.reserve(size_t(messages.size()));
    // Same outcome as inserting one by one, but each bucket is sorted once instead of bisected
    // per message: a repeated id keeps the first copy unless a later one stores differently.
    for (const LedgerMessage &message : messages) {
        const auto [held, added] = m_values.emplace(message.id, message);
        if (!added && storedText(held->second) != storedText(message))
            held->second = message;
    }
    for (const auto &[id, message] : m_values)
        m_buckets[message.conversationID].append(&message);
    for (Bucket &bucket : m_buckets)
        std::sort(bucket.begin(), bucket.end(), before);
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
                                                [&](const LedgerMessage *m) { return m->at < since; });
        m_lastScanned += bucket->cend() - first;
        for (auto it = first; it != bucket->cend(); ++it)
            out.append(**it);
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
        if (!direction || (*it)->direction == *direction)
            return **it;
    }
    return std::nullopt;
}

QList<LedgerMessage> MessageIndex::recent(const QSet<QString> &conversationIDs, qsizetype limit) const
{
    const qsizetype n = std::max<qsizetype>(limit, 0);
    QList<const LedgerMessage *> gathered;
    for (const QString &id : conversationIDs) {
        const auto bucket = m_buckets.constFind(id);
        if (bucket == m_buckets.cend())
            continue;
        gathered.append(bucket->mid(std::max<qsizetype>(bucket->size() - n, 0)));
    }
    std::stable_sort(gathered.begin(), gathered.end(),
                     [](const LedgerMessage *a, const LedgerMessage *b) { return a->at > b->at; });
    QList<LedgerMessage> out;
    for (qsizetype i = 0; i < std::min(n, gathered.size()); ++i)
        out.append(*gathered[i]);
    return out;
}

QList<LedgerMessage> MessageIndex::pending() const
{
    QList<LedgerMessage> out;
    out.reserve(m_dirty.size());
    for (const QString &id : m_dirty) {
        const auto held = m_values.find(id);
        if (held != m_values.end())
            out.append(held->second);
    }
    return out;
}

QList<LedgerMessage> MessageIndex::all() const
{
    QList<LedgerMessage> out;
    out.reserve(qsizetype(m_values.size()));
    for (const auto &[id, message] : m_values)
        out.append(message);
    return out;
}

} // namespace Corvick
