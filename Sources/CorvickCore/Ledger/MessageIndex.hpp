// Every ledger message in memory, grouped by conversation in time order, with the set of messages
// changed since the last save so that a save writes only those.
#pragma once

#include "CorvickCore/Domain/LedgerMessage.hpp"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <unordered_map>

namespace Corvick {

class MessageIndex
{
public:
    MessageIndex() = default;
    // A copy holds its own messages; its buckets point into them.
    MessageIndex(const MessageIndex &other);
    MessageIndex &operator=(const MessageIndex &other);
    MessageIndex(MessageIndex &&) noexcept = default;
    MessageIndex &operator=(MessageIndex &&) noexcept = default;
    ~MessageIndex() = default;

    // Adds or replaces a message; false when an equal copy (same stored JSON text) is held.
    bool insert(const LedgerMessage &message);
    // Replaces everything with these messages; nothing counts as pending afterwards.
    void load(const QList<LedgerMessage> &messages);
    // Messages of the conversations at or after `since`: conversations in ascending identifier
    // order, each in time order. Sets `lastScanned` to the number returned.
    QList<LedgerMessage> messages(const QSet<QString> &conversationIDs, const QDateTime &since);
    [[nodiscard]] std::optional<LedgerMessage>
    latest(const QString &conversationID, std::optional<LedgerMessage::Direction> direction = std::nullopt) const;
    // At most `limit` messages, newest first.
    [[nodiscard]] QList<LedgerMessage> recent(const QSet<QString> &conversationIDs, qsizetype limit) const;
    // The messages added or changed since the last successful save.
    [[nodiscard]] QList<LedgerMessage> pending() const;
    [[nodiscard]] qsizetype pendingCount() const { return m_dirty.size(); }
    void markSaved() { m_dirty.clear(); }
    [[nodiscard]] QList<LedgerMessage> all() const;
    [[nodiscard]] qsizetype size() const { return qsizetype(m_values.size()); }
    [[nodiscard]] qint64 lastScanned() const { return m_lastScanned; }

private:
    // Each message is held once, in `m_values` (whose nodes never move); the buckets point at them.
    using Bucket = QList<const LedgerMessage *>;
    void place(const LedgerMessage *message);
    QHash<QString, Bucket> m_buckets;
    std::unordered_map<QString, LedgerMessage> m_values;
    QSet<QString> m_dirty;
    qint64 m_lastScanned = 0;
};

} // namespace Corvick
