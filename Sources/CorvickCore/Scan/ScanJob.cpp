// Running and resuming the history scan.
#include "CorvickCore/Scan/Scan.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <deque>

namespace Corvick {

namespace {

const QString vaultPrefix = QStringLiteral("vault:");

void checkpoint(Store &store, const ScanState &state)
{
    store.scanState() = state;
    if (!store.save())
        throw CorvickError(store.lastError().value_or(QStringLiteral("Couldn't save scan")));
}

// After a batch only the scan state and the observations the batch proposed have changed, so only
// they are written; everything else waits for the store's next save (the scan's last checkpoint
// is a whole save).
void checkpointBatch(Store &store, const ScanState &state, const QSet<QString> &proposed)
{
    store.scanState() = state;
    if (!store.saveScanBatch(proposed))
        throw CorvickError(store.lastError().value_or(QStringLiteral("Couldn't save scan")));
}

void throwIfCancelled(const ConnectorKit::CancelToken &cancel)
{
    if (cancel.isCancelled())
        throw ConnectorKit::Cancelled();
}

} // namespace

// Types the scan's coroutine keeps in its frame: named, so the frame's fields have linkage.
namespace ScanJobFile {

// The scan's messages, conversation after conversation, read in place in the message index:
// `order` in scan order and where each conversation starts in it. A text cut for the scan is
// handed on through a copy of its message, held in `cut` (whose elements never move).
struct ScanMessages
{
    QList<const LedgerMessage *> order;
    QList<qsizetype> starts;
    std::deque<LedgerMessage> cut;

    [[nodiscard]] qsizetype size() const { return order.size(); }
    [[nodiscard]] const LedgerMessage &operator[](qsizetype at) const { return *order[at]; }
    [[nodiscard]] ScanBatch batch(qsizetype from, qsizetype to) const
    {
        return ScanBatch(order.constData() + from, std::size_t(to - from));
    }
};

} // namespace ScanJobFile

namespace {
using ScanJobFile::ScanMessages;

// The scan's messages: conversations in ascending identifier order (by UTF-8 bytes), each in
// ledger order (time, then identifier), long texts cut. Notes are read whatever their date.
ScanMessages scanConversations(const Store &store, const QDateTime &start, const QDateTime &end)
{
    const MessageIndex &index = store.messageIndex();
    QList<std::pair<QByteArray, QString>> ids;
    for (const QString &id : index.conversationIDs())
        ids.append({id.toUtf8(), id});
    std::sort(ids.begin(), ids.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    ScanMessages scan;
    scan.order.reserve(index.size());
    for (const auto &[bytes, id] : std::as_const(ids)) {
        const bool vault = id.startsWith(vaultPrefix);
        const QList<const LedgerMessage *> messages =
            vault ? index.between(id, std::nullopt, std::nullopt) : index.between(id, start, end);
        if (messages.isEmpty())
            continue;
        scan.starts.append(scan.order.size());
        for (const LedgerMessage *message : messages) {
            if (message->text.size() > ScanJob::messageTextLimit) {
                const QString prefix = Text::graphemePrefix(message->text, ScanJob::messageTextLimit);
                if (prefix != message->text) {
                    LedgerMessage &copy = scan.cut.emplace_back(*message);
                    copy.text = prefix + QStringLiteral(" [truncated for scan]");
                    message = &copy;
                }
            }
            scan.order.append(message);
        }
    }
    return scan;
}

// Chunks of one conversation at most 80 messages and 120,000 characters long, gathered into
// batches of at most `batchSize` chunks: where each batch starts, and the end.
QList<qsizetype> scanBatches(const ScanMessages &scan, int batchSize)
{
    QList<qsizetype> bounds;
    qsizetype chunksInBatch = batchSize;
    for (qsizetype c = 0; c < scan.starts.size(); ++c) {
        const qsizetype end = c + 1 < scan.starts.size() ? scan.starts[c + 1] : scan.size();
        qsizetype chunkMessages = 0;
        qsizetype characters = 0;
        for (qsizetype at = scan.starts[c]; at < end; ++at) {
            const qsizetype length = scan[at].text.size();
            if (chunkMessages == 0 || chunkMessages >= ScanJob::chunkMessages ||
                characters + length > ScanJob::chunkCharacters) {
                if (chunksInBatch == batchSize) {
                    bounds.append(at);
                    chunksInBatch = 0;
                }
                ++chunksInBatch;
                chunkMessages = 0;
                characters = 0;
            }
            ++chunkMessages;
            characters += length;
        }
    }
    bounds.append(scan.size());
    return bounds;
}

// A name seen on an e-mail conversation and on another channel's, each a one-to-one conversation
// of this scan: one "personMerge" question per name. The candidate of a conversation is its
// earliest inbound message that carries a name.
void proposeSameNames(Store &store, const ScanMessages &scan, QSet<QString> &proposed)
{
    QHash<QString, EvidenceRef> candidates;
    QHash<QString, QString> candidateNames;
    for (qsizetype c = 0; c < scan.starts.size(); ++c) {
        const qsizetype end = c + 1 < scan.starts.size() ? scan.starts[c + 1] : scan.size();
        for (qsizetype at = scan.starts[c]; at < end; ++at) {
            const LedgerMessage &message = scan[at];
            if (message.direction == LedgerMessage::Direction::inbound && !message.name.trimmed().isEmpty()) {
                candidates.insert(message.conversationID, EvidenceRef{message.id, message.conversationID, message.at});
                candidateNames.insert(message.conversationID, message.name.trimmed());
                break;
            }
        }
    }
    QList<Conversation> walk = store.conversations();
    std::stable_sort(walk.begin(), walk.end(),
                     [](const Conversation &a, const Conversation &b) { return a.id.toUtf8() < b.id.toUtf8(); });
    struct Group
    {
        QString name;
        bool mail = false;
        bool other = false;
        QList<EvidenceRef> evidence;
    };
    QList<Group> groups;
    QHash<QString, qsizetype> groupOf;
    for (const Conversation &conversation : walk) {
        if (conversation.isGroup || conversation.id.startsWith(vaultPrefix) || !candidates.contains(conversation.id))
            continue;
        const QString name = candidateNames.value(conversation.id);
        const QString key = name.toCaseFolded();
        if (!groupOf.contains(key)) {
            groupOf.insert(key, groups.size());
            groups.append(Group{name, false, false, {}});
        }
        Group &group = groups[groupOf.value(key)];
        (conversation.channel == Source::mail ? group.mail : group.other) = true;
        const EvidenceRef reference = candidates.value(conversation.id);
        if (!group.evidence.contains(reference))
            group.evidence.append(reference);
    }
    for (const Group &group : groups) {
        if (group.mail && group.other) {
            const Observation observation = makeObservation(
                Observation::Kind::personMerge, group.name, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                QStringLiteral("Same name across channels. Same person?"), group.evidence, 0.5, QStringLiteral("scan"));
            propose(store, observation);
            proposed.insert(observation.id);
        }
    }
}

// Readies one returned observation for the store: evidence only from this batch, short text,
// provisional, and "vault" when it rests on notes alone.
std::optional<Observation> admitted(Observation observation, const QHash<QString, EvidenceRef> &lookup)
{
    QList<EvidenceRef> evidence;
    for (const EvidenceRef &reference : std::as_const(observation.evidence)) {
        const auto found = lookup.constFind(reference.messageID);
        if (found != lookup.constEnd())
            evidence.append(*found);
    }
    if (evidence.isEmpty())
        return std::nullopt;
    const bool notesOnly = std::all_of(evidence.cbegin(), evidence.cend(), [](const EvidenceRef &reference) {
        return reference.conversationID.startsWith(vaultPrefix);
    });
    observation.evidence = evidence;
    observation.text = Text::graphemePrefix(observation.text, ScanJob::observationTextLimit);
    observation.status = Observation::Status::provisional;
    observation.source = notesOnly ? QStringLiteral("vault") : QStringLiteral("scan");
    return observation;
}

} // namespace

QCoro::Task<void> ScanJob::run(Store &store, QList<std::shared_ptr<ScanSource>> sources,
                               std::shared_ptr<ScanExtractor> extractor, int days, int batchSize, Progress progress,
                               ConnectorKit::CancelToken cancel)
{
    if (!progress)
        progress = [](const QString &) {};
    if (store.readOnly())
        throw CorvickError(store.readOnlyReason().value_or(QStringLiteral("Read only")));
    days = std::clamp(days, 1, 90);
    batchSize = std::max(batchSize, 1);

    ScanState state;
    if (store.scanState() && !store.scanState()->finishedAt) {
        state = *store.scanState();
        if (state.days != days)
            progress(QStringLiteral("Resuming saved %1-day scan; requested window applies to the next scan.")
                         .arg(state.days));
    } else {
        state.days = days;
        state.startedAt = store.clock().now();
    }
    const QDateTime start = state.startedAt.addSecs(-state.days * 86400);

    for (const std::shared_ptr<ScanSource> &source : std::as_const(sources)) {
        const QString name = source->name();
        qsizetype read = 0;
        // The count is said when a page changed it: a service's last, empty page says nothing new.
        std::optional<qsizetype> said;
        while (!state.completedSources.contains(name)) {
            throwIfCancelled(cancel);
            std::optional<QString> cursor;
            if (state.cursors.contains(name))
                cursor = state.cursors.value(name);
            auto collecting = source->collect(start, cursor);
            const ScanPage page = co_await std::move(collecting);
            throwIfCancelled(cancel);
            for (ThreadCtx thread : page.threads) {
                if (!thread.id.startsWith(vaultPrefix)) {
                    thread.entries.removeIf([&start](const Entry &entry) { return entry.at < start; });
                    if (thread.entries.isEmpty())
                        continue;
                }
                store.observe(thread);
                ++read;
            }
            if (page.done)
                state.completedSources.insert(name);
            else if (!page.cursor)
                throw CorvickError(QStringLiteral("Source didn't return a scan cursor"));
            if (page.cursor)
                state.cursors.insert(name, *page.cursor);
            checkpoint(store, state);
            if (said != read) {
                progress(QStringLiteral("Read %1: %2 conversations").arg(name).arg(read));
                said = read;
            }
        }
    }

    const ScanMessages scan = scanConversations(store, start, state.startedAt);
    const QList<qsizetype> bounds = scanBatches(scan, batchSize);
    // What the next batch checkpoint writes besides the state: the observations proposed since.
    QSet<QString> proposed;
    if (state.processed == 0)
        proposeSameNames(store, scan, proposed);

    for (qsizetype index = state.processed; index + 1 < bounds.size(); ++index) {
        throwIfCancelled(cancel);
        const ScanBatch batch = scan.batch(bounds[index], bounds[index + 1]);
        auto extracting = extractor->extract(batch, store.projects(), cancel);
        const QList<Observation> found = co_await std::move(extracting);
        throwIfCancelled(cancel);
        if (!found.isEmpty()) {
            QHash<QString, EvidenceRef> lookup;
            for (const LedgerMessage *message : batch) {
                if (!lookup.contains(message->id))
                    lookup.insert(message->id, EvidenceRef{message->id, message->conversationID, message->at});
            }
            for (const Observation &observation : found) {
                if (const std::optional<Observation> kept = admitted(observation, lookup)) {
                    propose(store, *kept);
                    proposed.insert(kept->id);
                }
            }
        }
        state.processed = index + 1;
        checkpointBatch(store, state, proposed);
        proposed.clear();
        progress(QStringLiteral("Reviewed %1 batches").arg(state.processed));
    }

    state.finishedAt = store.clock().now();
    checkpoint(store, state);
    progress(scanSummary(store));
}

} // namespace Corvick
