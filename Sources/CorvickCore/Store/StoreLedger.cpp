// The store's faces of the job ledger: a job's ledger, its conversation view and its freshness.
#include "CorvickCore/Store/StoreLedger.hpp"

#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Ledger/LoopFreshness.hpp"
#include "CorvickCore/Ledger/LoopLedger.hpp"
#include "CorvickCore/Support/Fmt.hpp"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace Corvick {

MessageLookup StoreLedger::messageLookup(Store &store)
{
    return
        [&store](const QStringList &ids, const QDateTime &since) { return store.messageIndex().inOrder(ids, since); };
}

const LoopLedger::ConversationIndex &Store::conversationIndex() const
{
    if (!m_conversationIndex)
        m_conversationIndex = LoopLedger::ConversationIndex::of(conversations());
    return *m_conversationIndex;
}

QList<LedgerMessage> StoreLedger::ledger(Store &store, const Loop &loop)
{
    QList<LedgerMessage> ledger = LoopLedger::build(loop, store.conversations(), messageLookup(store),
                                                    store.endpoints(), store.projects(), &store.conversationIndex());
    // What went out for this job belongs to its story whatever its words. A reply need not name the
    // matter, and one moved to the phone line starts that conversation, so the subject filter
    // leaves it out and the next look takes the job as still unanswered.
    const bool sentFromJob =
        std::any_of(store.sendAttempts().cbegin(), store.sendAttempts().cend(), [&loop](const SendAttempt &attempt) {
            return attempt.request && attempt.request->step.loopID == loop.id;
        });
    if (!sentFromJob)
        return ledger;
    QSet<QString> listed;
    listed.reserve(ledger.size());
    for (const LedgerMessage &message : std::as_const(ledger))
        listed.insert(message.id);
    const QSet<QString> own(loop.conversationIDs.cbegin(), loop.conversationIDs.cend());
    bool added = false;
    for (LedgerMessage &message : store.messageIndex().messages(own, loop.createdAt)) {
        if (message.direction != LedgerMessage::Direction::outbound || listed.contains(message.id) ||
            !store.isAcceptedSend(message, loop.id))
            continue;
        ledger.append(std::move(message));
        added = true;
    }
    if (added)
        std::stable_sort(ledger.begin(), ledger.end(), LoopLedger::before);
    return ledger;
}

void StoreLedger::visitLedger(Store &store, const Loop &loop, const LoopLedger::Visitor &each)
{
    LoopLedger::visit(loop, store.conversations(), messageLookup(store), store.endpoints(), store.projects(),
                      &store.conversationIndex(), each);
}

bool StoreLedger::isFresh(const Store &store, const Loop &loop)
{
    // A job with no conversation, or never evaluated, needs no conversations (nor their index).
    if (loop.conversationIDs.isEmpty() || !loop.evaluatedAt)
        return LoopLedger::isFresh(loop, {});
    // Asked of every open job in a row: the conversations are read in place, not copied.
    return LoopLedger::isFreshAmong(loop, store.conversations(), store.endpoints(), store.projects(),
                                    store.conversationIndex());
}

QList<LedgerMessage> StoreLedger::conversationMessages(Store &store, const Loop &loop)
{
    const QSet<QString> ownIDs(loop.conversationIDs.begin(), loop.conversationIDs.end());
    QList<LedgerMessage> own = store.messageIndex().messages(ownIDs, Fmt::distantPast());
    const QList<LedgerMessage> ledger = StoreLedger::ledger(store, loop);

    QSet<QString> ownMessageIDs;
    ownMessageIDs.reserve(own.size());
    for (const LedgerMessage &message : own)
        ownMessageIDs.insert(message.id);
    struct Attribution
    {
        std::optional<QString> partyID;
        std::optional<Relationship::Role> role;
    };
    QHash<QString, Attribution> attributed;
    QList<LedgerMessage> extra;
    for (const LedgerMessage &message : ledger) {
        if (!attributed.contains(message.id))
            attributed.insert(message.id, {message.partyID, message.role});
        if (!ownMessageIDs.contains(message.id))
            extra.append(message);
    }

    // Parties reachable by their own endpoint, with that endpoint's comparable value.
    QList<std::pair<const LoopParty *, QString>> reachable;
    const QList<LoopParty> parties = loop.activeParties();
    for (const LoopParty &party : parties) {
        if (!party.endpointID)
            continue;
        for (const Endpoint &endpoint : store.endpoints())
            if (endpoint.id == *party.endpointID) {
                reachable.append({&party, endpoint.normalizedValue()});
                break;
            }
    }
    auto senderKey = [](const QString &text) -> std::optional<QString> {
        if (auto key = phoneKey(text))
            return key;
        if (text.contains(QLatin1Char('@')))
            return text.toLower();
        return std::nullopt;
    };

    for (LedgerMessage &message : own) {
        const auto found = attributed.constFind(message.id);
        if (found != attributed.constEnd() && found->partyID) {
            message.partyID = found->partyID;
            message.role = found->role;
            continue;
        }
        if (message.direction == LedgerMessage::Direction::outbound)
            continue;
        const std::optional<QString> keys[] = {senderKey(message.name), senderKey(message.handle)};
        for (const auto &[party, value] : reachable) {
            if ((keys[0] && *keys[0] == value) || (keys[1] && *keys[1] == value)) {
                message.partyID = party->id;
                message.role = party->role;
                break;
            }
        }
    }

    own.append(extra);
    std::stable_sort(own.begin(), own.end(), LoopLedger::before);
    return own;
}

} // namespace Corvick
