// The in-memory message index: ordered buckets per conversation, bisection inserts and lookups.
#include "CorvickCore/Ledger/MessageIndex.hpp"

#include "CorvickCore/Support/StoreJson.hpp"

#include <algorithm>
#include <limits>
#include <vector>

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

// Dates as numbers in the order QDateTime gives them: an invalid date before every valid one.
qint64 timeOf(const QDateTime &at)
{
    return at.isValid() ? at.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace

MessageIndex::Held::Held(LedgerMessage m)
    : time(timeOf(m.at))
    , message(std::move(m))
{
}

bool MessageIndex::before(const Held &a, const Held &b)
{
    return a.time < b.time || (a.time == b.time && a.message.id < b.message.id);
}

MessageIndex::MessageIndex(const MessageIndex &other)
    : m_latest(other.m_latest)
    , m_latestInbound(other.m_latestInbound)
    , m_values(other.m_values)
    , m_dirty(other.m_dirty)
    , m_removed(other.m_removed)
    , m_lastScanned(other.m_lastScanned)
{
    for (auto it = other.m_buckets.cbegin(); it != other.m_buckets.cend(); ++it) {
        Bucket &bucket = m_buckets[it.key()];
        bucket.reserve(it->size());
        for (const Held *held : *it)
            bucket.append(&m_values.at(held->message.id));
    }
}

MessageIndex &MessageIndex::operator=(const MessageIndex &other)
{
    if (this != &other)
        *this = MessageIndex(other);
    return *this;
}

void MessageIndex::place(Held *held)
{
    Bucket &bucket = m_buckets[held->message.conversationID];
    bucket.insert(std::partition_point(bucket.begin(), bucket.end(), [&](const Held *h) { return before(*h, *held); }),
                  held);
}

void MessageIndex::refreshLatest(const QString &conversationID)
{
    const auto bucket = m_buckets.constFind(conversationID);
    if (bucket == m_buckets.cend() || bucket->isEmpty()) {
        m_latest.remove(conversationID);
        m_latestInbound.remove(conversationID);
        return;
    }
    m_latest.insert(conversationID, bucket->constLast()->message);
    for (auto it = bucket->crbegin(); it != bucket->crend(); ++it) {
        if ((*it)->message.direction == LedgerMessage::Direction::inbound) {
            m_latestInbound.insert(conversationID, (*it)->message);
            return;
        }
    }
    m_latestInbound.remove(conversationID);
}

const MessageIndex::Held *MessageIndex::keyed(const QString &conversationID, const QString &sourceKey) const
{
    const auto bucket = m_buckets.constFind(conversationID);
    if (bucket == m_buckets.cend())
        return nullptr;
    // Newest first: the item read again is most often a recent one.
    for (auto it = bucket->crbegin(); it != bucket->crend(); ++it)
        if ((*it)->message.sourceKey == sourceKey)
            return *it;
    return nullptr;
}

std::optional<QString> MessageIndex::keyedText(const QString &conversationID, const QString &sourceKey) const
{
    const Held *held = keyed(conversationID, sourceKey);
    return held ? std::optional(held->message.text) : std::nullopt;
}

void MessageIndex::drop(QString id)
{
    // By value: the caller's text may be the held message's own identifier, erased below.
    const auto held = m_values.find(id);
    if (held == m_values.end())
        return;
    const QString conversationID = held->second.message.conversationID;
    m_buckets[conversationID].removeAll(&held->second);
    m_values.erase(held);
    m_dirty.remove(id);
    m_removed.insert(id);
    refreshLatest(conversationID);
}

bool MessageIndex::insert(const LedgerMessage &message)
{
    if (message.sourceKey) {
        const Held *earlier = keyed(message.conversationID, *message.sourceKey);
        if (earlier && earlier->message.id != message.id)
            drop(earlier->message.id);
    }
    const auto held = m_values.find(message.id);
    if (held != m_values.end()) {
        if (storedText(held->second.message) == storedText(message))
            return false;
        const QString before = held->second.message.conversationID;
        m_buckets[before].removeAll(&held->second);
        held->second = Held(message); // same node: the address stays valid
        place(&held->second);
        if (before != message.conversationID)
            refreshLatest(before);
        refreshLatest(message.conversationID);
    } else {
        Held *added = &m_values.emplace(message.id, message).first->second;
        place(added);
        // A new message changes its conversation's latest only when it is the latest, or the latest
        // in its direction.
        const Bucket &bucket = m_buckets[message.conversationID];
        if (bucket.constLast() == added) {
            m_latest.insert(message.conversationID, message);
            if (message.direction == LedgerMessage::Direction::inbound)
                m_latestInbound.insert(message.conversationID, message);
        } else if (message.direction == LedgerMessage::Direction::inbound) {
            refreshLatest(message.conversationID);
        }
    }
    m_dirty.insert(message.id);
    m_removed.remove(message.id);
    return true;
}

void MessageIndex::removeConversations(const QSet<QString> &conversationIDs)
{
    for (const QString &conversationID : conversationIDs) {
        const auto bucket = m_buckets.constFind(conversationID);
        if (bucket == m_buckets.cend())
            continue;
        for (const Held *held : *bucket) {
            const QString id = held->message.id;
            m_dirty.remove(id);
            m_removed.insert(id);
            m_values.erase(id);
        }
        m_buckets.erase(bucket);
    }
}

void MessageIndex::load(QList<LedgerMessage> messages)
{
    startLoad(messages.size());
    loadSlice(messages);
    finishLoad();
}

void MessageIndex::startLoad(qsizetype expected)
{
    m_buckets.clear();
    m_values.clear();
    m_dirty.clear();
    m_removed.clear();
    m_lastScanned = 0;
    m_latest.clear();
    m_latestInbound.clear();
    m_values.reserve(size_t(expected));
}

void MessageIndex::loadSlice(QList<LedgerMessage> &slice)
{
    // Same outcome as inserting one by one, but each bucket is sorted once instead of bisected
    // per message: a repeated id keeps the first copy unless a later one stores differently.
    for (LedgerMessage &message : slice) {
        // A message already held is left where it is (try_emplace then moves nothing).
        const auto [held, added] = m_values.try_emplace(message.id, std::move(message));
        if (!added && storedText(held->second.message) != storedText(message))
            held->second = Held(std::move(message));
    }
}

void MessageIndex::finishLoad()
{
    for (auto &[id, held] : m_values)
        m_buckets[held.message.conversationID].append(&held);
    for (Bucket &bucket : m_buckets)
        std::sort(bucket.begin(), bucket.end(), [](const Held *a, const Held *b) { return before(*a, *b); });
    for (auto bucket = m_buckets.cbegin(); bucket != m_buckets.cend(); ++bucket)
        refreshLatest(bucket.key());
}

QList<LedgerMessage> MessageIndex::messages(const QSet<QString> &conversationIDs, const QDateTime &since)
{
    m_lastScanned = 0;
    const qint64 start = timeOf(since);
    QStringList ids(conversationIDs.cbegin(), conversationIDs.cend());
    std::sort(ids.begin(), ids.end());
    QList<LedgerMessage> out;
    for (const QString &id : ids) {
        const auto bucket = m_buckets.constFind(id);
        if (bucket == m_buckets.cend())
            continue;
        const auto first =
            std::partition_point(bucket->cbegin(), bucket->cend(), [&](const Held *h) { return h->time < start; });
        m_lastScanned += bucket->cend() - first;
        for (auto it = first; it != bucket->cend(); ++it)
            out.append((*it)->message);
    }
    return out;
}

QList<MessageIndex::Found> MessageIndex::inOrder(const QStringList &conversationIDs, const QDateTime &since)
{
    // Each message is read once, in bucket order (loads the processor can overlap), and the merge
    // then orders the gathered keys: a merge that followed each run's head to compare it would wait
    // on one message at a time. Times and identifiers order messages totally; a conversation asked
    // for twice lists its messages twice, the first position's copy first.
    struct Key
    {
        qint64 time;
        Held *held;
        qsizetype conversation;
    };
    const qint64 start = timeOf(since);
    std::vector<Key> keys;
    qsizetype runs = 0;
    for (qsizetype i = 0; i < conversationIDs.size(); ++i) {
        const auto bucket = m_buckets.constFind(conversationIDs[i]);
        if (bucket == m_buckets.cend())
            continue;
        const auto first =
            std::partition_point(bucket->cbegin(), bucket->cend(), [&](const Held *h) { return h->time < start; });
        if (first == bucket->cend())
            continue;
        keys.reserve(keys.size() + size_t(bucket->cend() - first));
        for (auto it = first; it != bucket->cend(); ++it) {
            Held *held = *it;
            if (!held->known) {
                held->facts = LoopSubject::TextFacts::of(held->message.text);
                held->known = true;
            }
            keys.push_back({held->time, held, i});
        }
        ++runs;
    }
    if (runs > 1)
        std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
            if (a.time != b.time)
                return a.time < b.time;
            if (a.held != b.held)
                return a.held->message.id < b.held->message.id;
            return a.conversation < b.conversation;
        });
    QList<Found> out;
    out.reserve(qsizetype(keys.size()));
    for (const Key &key : keys)
        out.append({&key.held->message, key.held->facts, key.conversation});
    return out;
}

QStringList MessageIndex::conversationIDs() const
{
    return m_buckets.keys();
}

QList<const LedgerMessage *> MessageIndex::between(const QString &conversationID, const std::optional<QDateTime> &from,
                                                   const std::optional<QDateTime> &until) const
{
    const auto bucket = m_buckets.constFind(conversationID);
    if (bucket == m_buckets.cend())
        return {};
    auto first = bucket->cbegin();
    auto last = bucket->cend();
    if (from) {
        const qint64 start = timeOf(*from);
        first = std::partition_point(first, last, [&](const Held *h) { return h->time < start; });
    }
    if (until) {
        const qint64 end = timeOf(*until);
        last = std::partition_point(first, last, [&](const Held *h) { return h->time <= end; });
    }
    QList<const LedgerMessage *> out;
    out.reserve(last - first);
    for (auto it = first; it != last; ++it)
        out.append(&(*it)->message);
    return out;
}

std::optional<LedgerMessage> MessageIndex::latest(const QString &conversationID,
                                                  std::optional<LedgerMessage::Direction> direction) const
{
    const auto bucket = m_buckets.constFind(conversationID);
    if (bucket == m_buckets.cend())
        return std::nullopt;
    for (auto it = bucket->crbegin(); it != bucket->crend(); ++it) {
        if (!direction || (*it)->message.direction == *direction)
            return (*it)->message;
    }
    return std::nullopt;
}

MessageIndex::Latest MessageIndex::latestOf(const QString &conversationID, LedgerMessage::Direction direction) const
{
    Latest found;
    const auto bucket = m_buckets.constFind(conversationID);
    if (bucket == m_buckets.cend() || bucket->isEmpty())
        return found;
    found.any = &bucket->constLast()->message;
    for (auto it = bucket->crbegin(); it != bucket->crend(); ++it) {
        if ((*it)->message.direction == direction) {
            found.inDirection = &(*it)->message;
            break;
        }
    }
    return found;
}

QList<LedgerMessage> MessageIndex::recent(const QSet<QString> &conversationIDs, qsizetype limit) const
{
    const qsizetype n = std::max<qsizetype>(limit, 0);
    QList<Held *> gathered;
    for (const QString &id : conversationIDs) {
        const auto bucket = m_buckets.constFind(id);
        if (bucket == m_buckets.cend())
            continue;
        gathered.append(bucket->mid(std::max<qsizetype>(bucket->size() - n, 0)));
    }
    std::stable_sort(gathered.begin(), gathered.end(),
                     [](const Held *a, const Held *b) { return a->message.at > b->message.at; });
    QList<LedgerMessage> out;
    for (qsizetype i = 0; i < std::min(n, gathered.size()); ++i)
        out.append(gathered[i]->message);
    return out;
}

QList<LedgerMessage> MessageIndex::pending() const
{
    QList<LedgerMessage> out;
    out.reserve(m_dirty.size());
    for (const QString &id : m_dirty) {
        const auto held = m_values.find(id);
        if (held != m_values.end())
            out.append(held->second.message);
    }
    return out;
}

MessageIndex::Changes MessageIndex::takeChanges()
{
    Changes changes{pending(), std::exchange(m_removed, {})};
    m_dirty.clear();
    return changes;
}

void MessageIndex::restoreChanges(const Changes &changes)
{
    for (const LedgerMessage &message : changes.written)
        if (m_values.find(message.id) != m_values.end())
            m_dirty.insert(message.id);
    for (const QString &id : changes.removed)
        if (m_values.find(id) == m_values.end())
            m_removed.insert(id);
}

QList<LedgerMessage> MessageIndex::all() const
{
    QList<LedgerMessage> out;
    out.reserve(qsizetype(m_values.size()));
    for (const auto &[id, held] : m_values)
        out.append(held.message);
    return out;
}

} // namespace Corvick
