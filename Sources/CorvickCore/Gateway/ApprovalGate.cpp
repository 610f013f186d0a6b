#include "CorvickCore/Gateway/ApprovalGate.hpp"

#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Fmt.hpp"

namespace Corvick {

Channel stepChannel(Source source)
{
    return traits(source).channel;
}

namespace ApprovalGate {

namespace {

const Conversation *findConversation(const QList<Conversation> &conversations, const QString &id,
                                     const LoopLedger::ConversationIndex *index)
{
    if (index) {
        const auto found = index->byID.constFind(id);
        return found == index->byID.cend() || found->isEmpty() ? nullptr : &conversations.at(found->first());
    }
    for (const Conversation &conversation : conversations)
        if (conversation.id == id)
            return &conversation;
    return nullptr;
}

[[noreturn]] void fail(const QString &sentence)
{
    throw CorvickError(sentence);
}

QString replied(const PartyName &partyName, const QString &conversationID)
{
    return partyName(conversationID) + QStringLiteral(" replied since this was drafted");
}

} // namespace

void validate(const Approval &approval, const Step &step, const QList<Conversation> &conversations,
              const QList<Step> &steps, const QList<Endpoint> &endpoints, const PartyName &partyName,
              const LoopLedger::ConversationIndex *index)
{
    if (step.kind != StepKind::draft)
        fail(QStringLiteral("Only drafts can be sent."));
    if (approval.stepID != step.id || approval.revision != step.revision)
        fail(QStringLiteral("This draft changed. Review this again."));

    if (step.partyVersions) {
        for (auto it = step.partyVersions->cbegin(); it != step.partyVersions->cend(); ++it) {
            const Conversation *conversation = findConversation(conversations, it.key(), index);
            if (!conversation || conversation->activityVersion != it.value())
                fail(replied(partyName, it.key()));
        }
    }
    if (step.partyActivityAt) {
        for (auto it = step.partyActivityAt->cbegin(); it != step.partyActivityAt->cend(); ++it) {
            const Conversation *conversation = findConversation(conversations, it.key(), index);
            if (!conversation)
                fail(QStringLiteral("Check the conversation before sending."));
            if (conversation->lastActivityAt.value_or(Fmt::distantPast()) > it.value())
                fail(replied(partyName, it.key()));
            if (conversation->lastOutboundAt.value_or(Fmt::distantPast()) > it.value())
                fail(QStringLiteral("You sent a message since this was drafted"));
        }
    }

    const Conversation *own =
        step.conversationID ? findConversation(conversations, *step.conversationID, index) : nullptr;
    const qint64 expectedVersion = own ? own->activityVersion : 0;
    if (approval.conversationVersion != expectedVersion || approval.conversationVersion != step.conversationVersion)
        fail(QStringLiteral("A new message came in. Review this again."));

    if (step.destinations.size() != 1 || !Endpoint::matchesRecipient(step.to, step.destinations.first(), endpoints))
        fail(QStringLiteral("Check recipient and conversation."));

    if (step.newRecipient.value_or(false) && !step.conversationID) {
        const Endpoint::Kind kind = Endpoint::kindFor(step.to);
        const QString wanted = Endpoint::key(kind, step.to);
        const bool known = std::any_of(endpoints.cbegin(), endpoints.cend(), [&](const Endpoint &endpoint) {
            if (endpoint.kind != kind)
                return false;
            if (endpoint.resolution == Endpoint::Resolution::unresolved && endpoint.personIDs.isEmpty())
                return false;
            return Endpoint::key(kind, endpoint.value) == wanted;
        });
        if (!known)
            fail(QStringLiteral("Check new recipient and sender."));
        const bool ownSender =
            std::any_of(conversations.cbegin(), conversations.cend(), [&](const Conversation &conversation) {
                return conversation.account == step.sender && stepChannel(conversation.channel) == step.channel;
            });
        if (!ownSender)
            fail(QStringLiteral("Check new recipient and sender."));
    } else {
        if (!own || step.sender.isEmpty() || step.sender != own->account)
            fail(QStringLiteral("Check sender and conversation."));
        if (!own->containsRecipient(step.to, endpoints))
            fail(QStringLiteral("Check recipient and conversation."));
    }

    for (const QString &dependency : step.dependsOn) {
        const auto found =
            std::find_if(steps.cbegin(), steps.cend(), [&](const Step &s) { return s.id == dependency; });
        if (found == steps.cend() || !found->completesDependency())
            fail(QStringLiteral("Send the earlier step first: ") + dependency);
    }
}

void validate(const Approval &approval, const Step &step, const QList<Conversation> &conversations,
              const QList<Step> &steps, const QList<Endpoint> &endpoints, const QMap<QString, QString> &partyNames)
{
    validate(approval, step, conversations, steps, endpoints, [&](const QString &conversationID) {
        return partyNames.value(conversationID, QStringLiteral("Someone"));
    });
}

} // namespace ApprovalGate
} // namespace Corvick
