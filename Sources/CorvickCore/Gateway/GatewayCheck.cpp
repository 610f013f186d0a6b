// The gateway's construction and its checks before a send: currency of the stored step, its
// approval, its addressing, the conversation since drafting, and the policy's decision.
#include "CorvickCore/Gateway/ApprovalGate.hpp"
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Gateway/SendRoute.hpp"
#include "CorvickCore/Gateway/TextFloors.hpp"
#include "CorvickCore/Ledger/LoopLedger.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Waits/WaitInsertion.hpp"
#include "PolicyKit/Approval.hpp"
#include "PolicyKit/Idempotency.hpp"
#include "PolicyKit/Policy.hpp"

namespace Corvick {

using PolicyKit::ActionKind;
using PolicyKit::ApprovalBinding;
using PolicyKit::ApprovalCurrent;
using PolicyKit::Decision;
using PolicyKit::Duration;
using PolicyKit::Int128;
using PolicyKit::PolicyError;
using PolicyKit::ProposedAction;
using PolicyKit::Target;
namespace Provenance = PolicyKit::Provenance;

namespace {

const QString kChanged = QStringLiteral("This draft changed. Review this again.");
const QString kCheckConversation = QStringLiteral("Check the conversation before trying again.");

[[noreturn]] void fail(const QString &sentence)
{
    throw CorvickError(sentence);
}

const Conversation *findConversation(const Store &store, const std::optional<QString> &id)
{
    if (!id)
        return nullptr;
    const auto found = store.conversationIndex().byID.constFind(*id);
    return found == store.conversationIndex().byID.cend() || found->isEmpty()
               ? nullptr
               : &store.conversations().at(found->first());
}

QString partyName(const Store &store, const QString &conversationID)
{
    return StoreParties::partyNames(store).value(conversationID, QStringLiteral("Someone"));
}

bool holdIsOver(const std::optional<QDateTime> &heldSince, const Duration &hold, const QDateTime &now)
{
    if (!heldSince)
        return false;
    const Int128 elapsed = Int128(heldSince->msecsTo(now)) * Int128(1'000'000'000'000'000LL);
    return elapsed >= hold.attoseconds;
}

// The step is awaiting its send: approved (unless being sent), not closed mid-send, and no earlier
// attempt of its group left with an unknown outcome.
void checkNotUnderway(const Store &store, const Step &step, bool sending,
                      const std::optional<QString> &pendingAttemptID)
{
    if (!sending && !step.awaitsApproval())
        fail(kCheckConversation);
    if (step.error == closedWhileSendingSentence())
        fail(kCheckConversation);
    for (const qsizetype position : store.sendAttemptsInGroup(step.id)) {
        const SendAttempt &attempt = store.sendAttempts().at(position);
        if (attempt.outcome == SendOutcome::unknown && !attempt.reconciledAt && attempt.id != pendingAttemptID)
            fail(kCheckConversation);
    }
}

// Nobody in the job's conversations wrote, and the owner sent nothing, since the step was drafted
// (for a step that records the versions it was drafted against).
void checkNothingSinceDrafted(const Store &store, const Step &step, const Loop &loop)
{
    if (!step.partyVersions)
        return;
    const QDateTime drafted = step.createdAt.value_or(Fmt::distantPast());
    const QList<Conversation> conversations = LoopLedger::conversations(loop, store.conversations(), store.endpoints(),
                                                                        store.projects(), &store.conversationIndex());
    for (const Conversation &conversation : conversations) {
        if (step.partyVersions->contains(conversation.id))
            continue;
        const QDateTime activity = conversation.lastActivityAt.value_or(Fmt::distantPast());
        const QDateTime latest = std::max(activity, conversation.lastOutboundAt.value_or(Fmt::distantPast()));
        if (latest <= drafted)
            continue;
        if (activity > drafted)
            fail(partyName(store, conversation.id) + QStringLiteral(" replied since this was drafted"));
        fail(QStringLiteral("You sent a message since this was drafted"));
    }
}

} // namespace

Gateway::Gateway(Store &store, QObject *parent)
    : QObject(parent)
    , policy([](const Step &) { return GatewayPolicy(); })
    , insertWait([&store](const QString &stepID, const QDateTime &at) { insertWaitIfNeeded(store, stepID, at); })
    , m_store(store)
{
}

std::optional<qsizetype> Gateway::unresolvedAttempt(const QList<SendAttempt> &attempts, const QString &stepID)
{
    for (qsizetype i = attempts.size() - 1; i >= 0; --i) {
        const SendAttempt &attempt = attempts.at(i);
        if (attempt.stepID == stepID && attempt.outcome == SendOutcome::unknown && !attempt.reconciledAt)
            return i;
    }
    return std::nullopt;
}

QString Gateway::claimKey(const Step &step)
{
    // Without a job a send has no idempotency key, so nothing could stop it leaving twice.
    if (!step.loopID || Text::isBlank(*step.loopID))
        fail(QStringLiteral("This draft isn't part of a job, so it can't be sent."));
    return PolicyKit::IdempotencyKey(*step.loopID, step.id, step.revision).rawValue();
}

qsizetype Gateway::assertCurrent(const SendRequest &request, const QString &requestHash) const
{
    const auto index = m_store.approvalIndex(request.step.id);
    if (!index)
        fail(kChanged);
    const Step &stored = m_store.steps().at(*index);
    if (stored.conversationVersion != request.step.conversationVersion)
        fail(kChanged);
    const SendRequest current{stored, request.action, request.mailReplyID, std::nullopt};
    if (!current.samePayload(request) && current.hash() != requestHash)
        fail(kChanged);
    return *index;
}

bool Gateway::endpointHasMessagedUs(const Conversation &conversation, const QString &recipient)
{
    // Only the endpoint's own inbound words count: activity by anyone else in the conversation
    // does not make a first message to this endpoint any less cold.
    // A conversation's messages come from a few handles: each is looked up among the endpoints
    // once, starting with the latest inbound message's, which in a reply is nearly always the
    // recipient's own.
    QHash<QString, bool> matches;
    const MessageIndex &index = m_store.messageIndex();
    if (const LedgerMessage *latest = index.latestOf(conversation.id, LedgerMessage::Direction::inbound).inDirection;
        latest && latest->at >= Fmt::distantPast()) {
        if (Endpoint::matchesRecipient(recipient, latest->handle, m_store.endpoints()))
            return true;
        matches.insert(latest->handle, false);
    }
    // Inbound messages in a row nearly always share a handle: the last answer is kept at hand.
    const QString *lastHandle = nullptr;
    bool lastAnswer = false;
    const QList<const LedgerMessage *> messages = index.between(conversation.id, Fmt::distantPast(), std::nullopt);
    return std::any_of(messages.cbegin(), messages.cend(), [&](const LedgerMessage *message) {
        if (message->direction != LedgerMessage::Direction::inbound)
            return false;
        if (lastHandle && *lastHandle == message->handle)
            return lastAnswer;
        auto known = matches.constFind(message->handle);
        if (known == matches.cend())
            known = matches.insert(message->handle,
                                   Endpoint::matchesRecipient(recipient, message->handle, m_store.endpoints()));
        lastHandle = &message->handle;
        lastAnswer = *known;
        return lastAnswer;
    });
}

Gateway::CheckResult Gateway::check(const SendRequest &request, const std::optional<Approval> &approval,
                                    const QDateTime &now, bool sending, const std::optional<QString> &pendingAttemptID,
                                    bool preview)
{
    const Store &store = m_store;
    // The payload's hash, computed once: the check compares it twice and returns it.
    const QString hash = request.hash();
    const Step &step = store.steps().at(assertCurrent(request, hash));
    const SendRoute route = routeOf(request);
    if (route == SendRoute::openInApp && request.action != u"draft")
        fail(QStringLiteral("Copy and open it in the app."));
    if (step.kind != StepKind::draft)
        fail(QStringLiteral("Only drafts can be sent."));
    if (store.readOnly())
        fail(QStringLiteral("Couldn't record the send, so nothing was sent."));

    const auto byName = [&store](const QString &conversationID) { return partyName(store, conversationID); };
    const Approval bound = approval ? *approval : StoreViews::approval(step);
    if (StepLifecycle::status(step) == StepStatus::stale)
        ApprovalGate::validate(bound, step, store.conversations(), store.steps(), store.endpoints(), byName,
                               &store.conversationIndex());
    checkNotUnderway(store, step, sending, pendingAttemptID);

    const auto loopIndex = step.loopID ? store.index(*step.loopID) : std::nullopt;
    const Loop *loop = loopIndex ? &store.loops().at(*loopIndex) : nullptr;
    if (loop)
        checkNothingSinceDrafted(store, step, *loop);
    if (loop && !StoreParties::recipientAllowed(store, step.to, *loop))
        fail(QStringLiteral("Confirm this recipient in the job's parties before sending."));
    ApprovalGate::validate(bound, step, store.conversations(), store.steps(), store.endpoints(), byName,
                           &store.conversationIndex());

    if (approval) {
        const ApprovalBinding binding{approval->stepID, approval->revision, approval->conversationVersion,
                                      approval->payloadHash.value_or(QString()), std::nullopt};
        const ApprovalCurrent current{step.id, step.revision, step.conversationVersion, hash};
        if (!PolicyKit::Approval::validate(binding, current, now).holds())
            fail(kChanged);
    }
    if (Text::isBlank(step.body) || !Step::validRecipient(step))
        fail(QStringLiteral("Check recipient and message."));
    const Conversation *conversation = findConversation(store, step.conversationID);
    if (conversation) {
        if (step.channel != stepChannel(conversation->channel))
            fail(QStringLiteral("Check sender channel and conversation."));
        if (conversation->isGroup && route != SendRoute::openInApp)
            fail(QStringLiteral("Open the group conversation to reply."));
    }

    const GatewayPolicy context = policy(step);
    const ProposedAction action = proposedAction(request, step, loop, conversation, context);
    return decide(action, request, approval, context.heldSince, hash, now, preview);
}

ProposedAction Gateway::proposedAction(const SendRequest &request, const Step &step, const Loop *loop,
                                       const Conversation *conversation, const GatewayPolicy &context)
{
    const Store &store = m_store;
    ProposedAction action(request.action, context.routine, context.recipientClasses, context.grant);
    action.scope = context.scope;
    action.grantRevoked = context.revoked;
    action.readUntrustedInRun = step.runID.has_value();
    action.provenance = context.provenance ? *context.provenance : provenanceOf(request);
    const bool newRecipient = step.newRecipient.value_or(false);
    action.kind = context.kind ? *context.kind : (newRecipient ? ActionKind::NewMessage : ActionKind::Reply);
    const QString channelWord = conversation ? toWord(conversation->channel) : toWord(step.channel);
    const QString prefix = channelWord + QLatin1Char(':') + step.sender + QLatin1Char(':');
    const Target target{prefix + step.to, prefix + step.conversationID.value_or(QString())};
    action.target = target;
    if (step.conversationID && loop && loop->conversationIDs.contains(*step.conversationID) && conversation &&
        conversation->containsRecipient(step.to, store.endpoints()))
        action.origin = target;
    action.endpointHasPriorExchange = conversation && conversation->lastActivityAt && !newRecipient;
    action.endpointHasMessagedUs = action.endpointHasPriorExchange && endpointHasMessagedUs(*conversation, step.to);

    if (newRecipient && loop && !loop->conversationIDs.isEmpty()) {
        const bool ownSender =
            std::any_of(store.conversations().cbegin(), store.conversations().cend(), [&](const Conversation &c) {
                return loop->conversationIDs.contains(c.id) && c.account == step.sender;
            });
        if (!ownSender)
            fail(QStringLiteral("Use the sender from this job's conversation."));
    }
    action.flaggedFloors = context.floors;
    action.flaggedFloors.merge(TextFloors::found(step.subject, step.body));
    return action;
}

Gateway::CheckResult Gateway::decide(const ProposedAction &action, const SendRequest &request,
                                     const std::optional<Approval> &approval, const std::optional<QDateTime> &heldSince,
                                     const QString &hash, const QDateTime &now, bool preview) const
{
    Decision decision;
    try {
        decision = PolicyKit::Policy::decide(action, m_store.trustLadder());
    } catch (const PolicyError &error) {
        if (error.code() != PolicyError::Code::TrustHoldRequired)
            throw;
        if (!approval)
            fail(QStringLiteral("Approval required: undo hold is missing."));
        return {{QStringLiteral("Undo hold is missing. Explicit approval required.")},
                action.provenance,
                std::nullopt,
                false,
                hash};
    }
    if (decision.outcome == Decision::Outcome::Deny)
        fail(decision.reasons.join(QLatin1Char(' ')));
    if (preview) {
        const bool autoHold =
            decision.outcome == Decision::Outcome::Allow && !Provenance::derivesFromUntrusted(action.provenance);
        return {decision.reasons, action.provenance, autoHold ? decision.holdForUndo : std::nullopt, decision.batchable,
                hash};
    }
    if (!approval) {
        if (decision.outcome == Decision::Outcome::RequireApproval)
            fail(decision.reasons.join(QLatin1Char(' ')));
        if (PolicyKit::isWrite(PolicyKit::actionClassNamed(request.action)) &&
            Provenance::derivesFromUntrusted(action.provenance))
            fail(QStringLiteral("Untrusted input needs your approval."));
        if (decision.holdForUndo && !holdIsOver(heldSince, *decision.holdForUndo, now))
            fail(QStringLiteral("Held for undo."));
    }
    return {decision.reasons, action.provenance, decision.holdForUndo, decision.batchable, hash};
}

Gateway::Preview Gateway::preview(const QString &stepID)
{
    const auto index = m_store.approvalIndex(stepID);
    if (!index)
        fail(QStringLiteral("Draft not found"));
    const SendRequest request{m_store.steps().at(*index), QStringLiteral("send"), std::nullopt, std::nullopt};
    const CheckResult result = check(request, std::nullopt, m_store.clock().now(), false, std::nullopt, true);
    return {result.hold, result.batchable, result.hash};
}

} // namespace Corvick
