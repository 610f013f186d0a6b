// The policy decision: permission first, then floors, then earned trust for same-conversation
// replies only.
#include "PolicyKit/Policy.hpp"

#include <algorithm>

namespace PolicyKit {

namespace {

// Only ever lowers the level; one already at or below ExecuteWithApproval is kept.
void capAtApproval(PermissionLevel &level, QStringList &caps, const QString &cap)
{
    if (toInt(level) > toInt(PermissionLevel::ExecuteWithApproval))
        level = PermissionLevel::ExecuteWithApproval;
    // Recorded even when the level did not change, so the list names the caps that applied, not
    // just those that had an effect.
    caps.append(cap);
}

Decision denied(bool revoked)
{
    return {
        Decision::Outcome::Deny,
        {revoked ? QStringLiteral("The grant was revoked.") : QStringLiteral("Permission does not allow this action.")},
        false,
        std::nullopt};
}

QString kindSentence(ActionKind kind)
{
    // The Reply sentence is reached when decide has ruled out a same-conversation send, for
    // example an internal reply. NewMessage leaves the switch and shares the final return.
    switch (kind) {
    case ActionKind::Reply:
        return QStringLiteral(
            "Only a send replying to the same endpoint in the same conversation can use earned trust.");
    case ActionKind::Forward:
        return QStringLiteral("Forwarding always needs your OK.");
    case ActionKind::NewMessage:
        break;
    }
    return QStringLiteral("A new recipient or message needs your OK.");
}

} // namespace

// A missing grant returns None before the scope is looked at, so a scope on its own neither grants
// anything nor throws. Otherwise the scope replaces the grant and the caps then lower the result,
// which fixes the order of capsApplied.
ResolvedPermission resolveEffectivePermission(std::optional<PermissionLevel> grant,
                                              std::optional<PermissionLevel> scope, bool isExternalWrite,
                                              bool isInternalWrite, bool isDerivedFromUntrusted)
{
    if (!grant)
        return {PermissionLevel::None, {QStringLiteral("missing_agent_grant")}};
    ResolvedPermission result{*grant, {}};
    if (scope) {
        // A scope may narrow the grant or equal it; a higher one throws instead of being cut down
        // to the grant.
        if (toInt(*grant) < toInt(*scope))
            throw PolicyError(PolicyError::Code::TaskScopeEscalates);
        result.permission = *scope;
        result.capsApplied.append(QStringLiteral("task_scope"));
    }
    if (isExternalWrite)
        capAtApproval(result.permission, result.capsApplied, QStringLiteral("mvp_external_write_cap"));
    if (isInternalWrite)
        capAtApproval(result.permission, result.capsApplied, QStringLiteral("internal_write_cap"));
    if (isDerivedFromUntrusted)
        capAtApproval(result.permission, result.capsApplied, QStringLiteral("untrusted_content_cap"));
    return result;
}

// Permission can deny, and reads and drafts return early; whatever is left starts as needing
// approval. For example, a permitted external reply in the same conversation, with prior exchange
// both ways, no flagged floors and an Auto record holding 120 seconds, is allowed with that hold.
// If the endpoint had never messaged us, ColdOutreach would be added and the same reply would need
// approval.
Decision Policy::decide(const ProposedAction &action, const TrustLadder &trust)
{
    const ActionClass actionClass = actionClassNamed(action.actionName);
    const bool write = isWrite(actionClass);
    const bool untrusted = write && Provenance::derivesFromUntrusted(action.provenance);
    // A revoked grant is resolved as a missing one, giving None; the flag itself is passed on only
    // to choose the denial sentence.
    const std::optional<PermissionLevel> grant = action.grantRevoked ? std::nullopt : action.grant;
    const ResolvedPermission permission = resolveEffectivePermission(grant, action.scope, write && !action.isInternal,
                                                                     write && action.isInternal, untrusted);

    // Every class other than Read and Draft needs ExecuteWithApproval, the same level the caps
    // lower to.
    const PermissionLevel needed = actionClass == ActionClass::Read    ? PermissionLevel::Read
                                   : actionClass == ActionClass::Draft ? PermissionLevel::Draft
                                                                       : PermissionLevel::ExecuteWithApproval;
    if (!allows(permission.permission, needed))
        return denied(action.grantRevoked);
    if (actionClass == ActionClass::Read)
        return {Decision::Outcome::Allow, {QStringLiteral("Read access is permitted.")}, false, std::nullopt};
    if (actionClass == ActionClass::Draft)
        return {Decision::Outcome::Allow, {QStringLiteral("Creating a draft does not send it.")}, false, std::nullopt};

    Provenance::assertPresent(true, action.readUntrustedInRun, action.provenance);

    // A copy, so that computed floors can join the flagged ones. Being a set, a floor both flagged
    // and computed yields a single reason.
    std::set<HardFloor> floors = action.flaggedFloors;
    const bool externalSend = actionClass == ActionClass::Send && !action.isInternal;
    // Both computed floors can apply to one send, and each then adds its own reason.
    if (externalSend && !action.endpointHasPriorExchange)
        floors.insert(HardFloor::FirstContact);
    if (externalSend && !action.endpointHasMessagedUs)
        floors.insert(HardFloor::ColdOutreach);

    Decision decision{Decision::Outcome::RequireApproval, {}, false, std::nullopt};
    // Walking the full list gives the reasons that list's order, whatever order the floors were
    // added in.
    for (const HardFloor floor : allHardFloors()) {
        if (floors.contains(floor))
            decision.reasons.append(reason(floor));
    }
    // Internal actions and classes other than Send fail here, so they never reach the trust
    // switch.
    const bool sameConversation = externalSend && action.isSameConversationReply();
    if (!sameConversation)
        decision.reasons.append(kindSentence(action.kind));

    const TrustRecord record = trust.resolved(action.routine, actionClass, action.recipientClasses);
    if (untrusted) {
        // Chooses the wording only; the outcome is still settled by the floors and the trust level
        // below.
        const bool limited = sameConversation && record.level() >= TrustLevel::Batch;
        decision.reasons.append(limited ? QStringLiteral("Untrusted input is limited to this same-conversation reply.")
                                        : QStringLiteral("This write uses untrusted input and needs your OK."));
    }
    // Earned trust counts only for a floor-free same-conversation reply; everything else asks.
    if (!sameConversation || !floors.empty())
        return decision;

    switch (record.level()) {
    case TrustLevel::Draft:
        decision.reasons.append(QStringLiteral("This routine is draft-only. Approve before sending."));
        break;
    case TrustLevel::ApproveEach:
        decision.reasons.append(QStringLiteral("This routine needs approval for each action."));
        break;
    case TrustLevel::Batch:
        decision.reasons.append(QStringLiteral("Review this reply in a batch before sending."));
        // The outcome stays RequireApproval; the flag only marks the reply as fit for batch
        // review.
        decision.batchable = true;
        break;
    case TrustLevel::Auto:
        // An absent, zero or negative hold throws, so Auto never yields an Allow without time to
        // undo.
        if (!record.holdForUndo() || !record.holdForUndo()->isPositive())
            throw PolicyError(PolicyError::Code::TrustHoldRequired);
        decision.reasons.append(QStringLiteral("Earned trust allows this reply after the undo hold."));
        // The only place where a write's outcome becomes Allow, and the hold is handed over with
        // it.
        decision.outcome = Decision::Outcome::Allow;
        decision.holdForUndo = record.holdForUndo();
        break;
    }
    return decision;
}

} // namespace PolicyKit
