// Keeping drafts in line with what the conversations show: the system's own accepted sends, and
// drafts overtaken by new activity.
#include "CorvickCore/Store/Store.hpp"

#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Support/FlatText.hpp"
#include "CorvickCore/Support/Fmt.hpp"

namespace Corvick {

namespace {
// An echo of a send arrives within this many seconds of the attempt.
constexpr qint64 kEchoWindowMSecs = 120 * 1000;
} // namespace

bool Store::isAcceptedSend(const LedgerMessage &message, const std::optional<QString> &loopID) const
{
    if (message.direction != LedgerMessage::Direction::outbound || sendAttempts().isEmpty())
        return false;
    // Every test only reads, so the cheap ones come first and the message's text is flattened
    // and its conversation looked up only for an attempt that passes them.
    std::optional<QString> flatText;
    std::optional<const Conversation *> conversation;
    for (const SendAttempt &attempt : sendAttempts()) {
        const bool accepted = attempt.outcome == SendAttempt::Outcome::accepted ||
                              attempt.reconciledOutcome == SendAttempt::Outcome::accepted;
        if (!accepted || !attempt.request || attempt.request->action != QLatin1String("send"))
            continue;
        if (loopID && attempt.request->step.loopID != *loopID)
            continue;
        if (std::abs(attempt.at.msecsTo(message.at)) >= kEchoWindowMSecs)
            continue;
        const Step &step = attempt.request->step;
        if (!flatText)
            flatText = FlatText::flattened(message.text);
        if (FlatText::flattened(step.body) != *flatText)
            continue;
        if (!conversation) {
            const QList<qsizetype> positions = conversationIndex().byID.value(message.conversationID);
            conversation = positions.isEmpty() ? nullptr : &conversations().at(positions.first());
        }
        bool agrees = false;
        if (*conversation)
            for (const QString &participant : (*conversation)->participantIDs)
                if (Endpoint::matchesRecipient(step.to, participant, endpoints())) {
                    agrees = true;
                    break;
                }
        if (!agrees)
            agrees = Parties::normalizedAs(Endpoint::kindFor(message.handle), message.handle) ==
                     Parties::normalizedAs(Endpoint::kindFor(step.to), step.to);
        if (agrees)
            return true;
    }
    return false;
}

namespace {

bool isOpenDraft(const Step &step)
{
    return step.kind == StepKind::draft && step.awaitsApproval();
}

QHash<QString, const Conversation *> conversationsByID(const QList<Conversation> &conversations)
{
    QHash<QString, const Conversation *> byID;
    byID.reserve(conversations.size());
    for (const Conversation &conversation : conversations)
        if (!byID.contains(conversation.id))
            byID.insert(conversation.id, &conversation);
    return byID;
}

// Whether a conversation the draft was written against is gone or has moved on since.
bool overtaken(const Step &step, const QHash<QString, const Conversation *> &byID)
{
    if (step.partyVersions)
        for (auto it = step.partyVersions->cbegin(); it != step.partyVersions->cend(); ++it) {
            const Conversation *conversation = byID.value(it.key());
            if (!conversation || conversation->activityVersion != it.value())
                return true;
        }
    if (step.partyActivityAt)
        for (auto it = step.partyActivityAt->cbegin(); it != step.partyActivityAt->cend(); ++it) {
            const Conversation *conversation = byID.value(it.key());
            if (!conversation)
                return true;
            const QDateTime latest = std::max(conversation->lastOutboundAt.value_or(Fmt::distantPast()),
                                              conversation->lastActivityAt.value_or(Fmt::distantPast()));
            if (latest > it.value())
                return true;
        }
    return false;
}

} // namespace

void Store::invalidatePartyDrafts()
{
    const QHash<QString, const Conversation *> byID = conversationsByID(conversations());
    QList<qsizetype> overtakenDrafts;
    for (qsizetype i = 0; i < steps().size(); ++i)
        if (isOpenDraft(steps().at(i)) && overtaken(steps().at(i), byID))
            overtakenDrafts.append(i);
    if (!overtakenDrafts.isEmpty())
        for (const qsizetype i : overtakenDrafts)
            editStep(i, [](Step &step) { StepLifecycle::withdraw(step); });

    // Every open draft left now stands against its conversations as they are.
    QMultiHash<QString, qsizetype> byConversation;
    for (qsizetype i = 0; i < steps().size(); ++i) {
        const Step &step = steps().at(i);
        if (!isOpenDraft(step))
            continue;
        QSet<QString> stamped;
        if (step.partyVersions)
            for (auto it = step.partyVersions->cbegin(); it != step.partyVersions->cend(); ++it)
                stamped.insert(it.key());
        if (step.partyActivityAt)
            for (auto it = step.partyActivityAt->cbegin(); it != step.partyActivityAt->cend(); ++it)
                stamped.insert(it.key());
        for (const QString &conversation : std::as_const(stamped))
            byConversation.insert(conversation, i);
    }
    m_draftsByConversation = std::move(byConversation);
}

void Store::invalidatePartyDrafts(const QString &changedConversation)
{
    if (!m_draftsByConversation) {
        invalidatePartyDrafts();
        return;
    }
    const QList<qsizetype> candidates = m_draftsByConversation->values(changedConversation);
    if (candidates.isEmpty())
        return;
    const QHash<QString, const Conversation *> byID = conversationsByID(conversations());
    QList<qsizetype> overtakenDrafts;
    for (const qsizetype i : candidates)
        if (overtaken(steps().at(i), byID))
            overtakenDrafts.append(i);
    if (!overtakenDrafts.isEmpty())
        for (const qsizetype i : overtakenDrafts)
            editStep(i, [](Step &step) { StepLifecycle::withdraw(step); });
}

} // namespace Corvick
