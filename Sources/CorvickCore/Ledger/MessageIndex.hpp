// Every ledger message in memory, grouped by conversation in time order, with the set of messages
// changed since the last save so that a save writes only those.
#pragma once

#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Ledger/LoopSubject.hpp"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <unordered_map>

namespace Corvick {

class MessageIndex
{
public:
    // A message of a look-up with its text's facts, and the position of its conversation among the
    // identifiers asked for. The message is the index's own: valid until the index next changes.
    struct Found
    {
        const LedgerMessage *message = nullptr;
        LoopSubject::TextFacts facts;
        qsizetype conversation = 0;
    };

    MessageIndex() = default;
    // A copy holds its own messages; its buckets point into them.
    MessageIndex(const MessageIndex &other);
    MessageIndex &operator=(const MessageIndex &other);
    MessageIndex(MessageIndex &&) noexcept = default;
    MessageIndex &operator=(MessageIndex &&) noexcept = default;
    ~MessageIndex() = default;

    // Adds or replaces a message; false when an equal copy (same stored JSON text) is held. A
    // message with a source key replaces the one of its conversation with the same key (the same
    // item read again with other words: an edited text, a call whose voicemail came in).
    bool insert(const LedgerMessage &message);
    // The words held for the message of a conversation with this source key, if any.
    [[nodiscard]] std::optional<QString> keyedText(const QString &conversationID, const QString &sourceKey) const;
    // Replaces everything with these messages (moved in, not copied: a large ledger is most of the
    // store's memory); nothing counts as pending afterwards.
    void load(QList<LedgerMessage> messages);
    // The same a slice at a time, so the messages are never all held twice: `startLoad` empties
    // the index (sized for `expected` messages), each `loadSlice` moves a slice's messages in,
    // and `finishLoad` orders them; until then the index is not to be read.
    void startLoad(qsizetype expected);
    void loadSlice(QList<LedgerMessage> &slice);
    void finishLoad();
    // Drops every message of these conversations; the next save deletes their rows.
    void removeConversations(const QSet<QString> &conversationIDs);
    // Messages of the conversations at or after `since`: conversations in ascending identifier
    // order, each in time order. Sets `lastScanned` to the number returned.
    QList<LedgerMessage> messages(const QSet<QString> &conversationIDs, const QDateTime &since);
    // Messages of the conversations at or after `since`, merged in ledger order (time, then
    // identifier). The identifiers are expected to be distinct.
    // Each text's facts are worked out on its first look-up and kept.
    [[nodiscard]] QList<Found> inOrder(const QStringList &conversationIDs, const QDateTime &since);
    // The conversations that hold messages, in no particular order.
    [[nodiscard]] QStringList conversationIDs() const;
    // One conversation's messages dated from `from` through `until`, either end open when absent,
    // read in place in ledger order (time, then identifier). Dates compare as QDateTime compares
    // them: an invalid one before every valid one. The messages are the index's own: each stays
    // where it is while the index lives, though a later insert of the same identifier replaces it.
    [[nodiscard]] QList<const LedgerMessage *> between(const QString &conversationID,
                                                       const std::optional<QDateTime> &from,
                                                       const std::optional<QDateTime> &until) const;
    [[nodiscard]] std::optional<LedgerMessage>
    latest(const QString &conversationID, std::optional<LedgerMessage::Direction> direction = std::nullopt) const;
    // A conversation's latest message and its latest in one direction, found with one look-up of
    // its bucket. Null where there is none; the messages are the index's own, valid until the
    // index next changes.
    struct Latest
    {
        const LedgerMessage *any = nullptr;
        const LedgerMessage *inDirection = nullptr;
    };
    [[nodiscard]] Latest latestOf(const QString &conversationID, LedgerMessage::Direction direction) const;
    // Each conversation's latest message, and its latest inbound one, by conversation identifier;
    // kept current by every insert, so a reader of every conversation's latest (the People
    // directory) shares them instead of looking each one up and copying it.
    [[nodiscard]] const QHash<QString, LedgerMessage> &latestMessages() const { return m_latest; }
    [[nodiscard]] const QHash<QString, LedgerMessage> &latestInboundMessages() const { return m_latestInbound; }
    // At most `limit` messages, newest first.
    [[nodiscard]] QList<LedgerMessage> recent(const QSet<QString> &conversationIDs, qsizetype limit) const;
    // The messages added or changed since the last successful save.
    [[nodiscard]] QList<LedgerMessage> pending() const;
    // The identifiers of messages dropped since the last successful save.
    [[nodiscard]] const QSet<QString> &removed() const { return m_removed; }
    [[nodiscard]] qsizetype pendingCount() const { return m_dirty.size() + m_removed.size(); }
    void markSaved()
    {
        m_dirty.clear();
        m_removed.clear();
    }
    // What a save writes of the index: the messages added or changed and the identifiers of those
    // dropped since the last save. Taken when the save starts, so that what changes while it runs
    // stays pending for the next one.
    struct Changes
    {
        QList<LedgerMessage> written;
        QSet<QString> removed;
        [[nodiscard]] qsizetype count() const { return written.size() + removed.size(); }
    };
    [[nodiscard]] Changes takeChanges();
    // After a save that failed: its messages still held are pending again, and its identifiers
    // still dropped are to be deleted again.
    void restoreChanges(const Changes &changes);
    [[nodiscard]] QList<LedgerMessage> all() const;
    [[nodiscard]] qsizetype size() const { return qsizetype(m_values.size()); }
    [[nodiscard]] qint64 lastScanned() const { return m_lastScanned; }

private:
    // Each message is held once with its text's facts once known, in `m_values` (whose nodes never
    // move); the buckets point at them.
    struct Held
    {
        qint64 time; // `message.at` as a number, so that ordering does not compare dates
        LoopSubject::TextFacts facts;
        bool known = false;
        LedgerMessage message;
        explicit Held(LedgerMessage m);
    };
    // Bucket order: by `at`, then by `id`.
    static bool before(const Held &a, const Held &b);
    using Bucket = QList<Held *>;
    void place(Held *held);
    // The held message of the conversation with this key, if any.
    [[nodiscard]] const Held *keyed(const QString &conversationID, const QString &sourceKey) const;
    // Drops one held message; the next save deletes its row.
    void drop(QString id);
    // Sets the conversation's entries of `m_latest` and `m_latestInbound` from its bucket.
    void refreshLatest(const QString &conversationID);
    QHash<QString, Bucket> m_buckets;
    QHash<QString, LedgerMessage> m_latest;
    QHash<QString, LedgerMessage> m_latestInbound;
    std::unordered_map<QString, Held> m_values;
    QSet<QString> m_dirty;
    QSet<QString> m_removed;
    qint64 m_lastScanned = 0;
};

} // namespace Corvick
