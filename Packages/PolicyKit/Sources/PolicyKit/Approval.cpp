// Approval bindings and approver checks.
#include "PolicyKit/Approval.hpp"

#include "Foundation/Words.hpp"
#include "PolicyKit/PayloadHash.hpp"
#include "PolicyKit/Vocabulary.hpp"

namespace PolicyKit {

namespace Words = Foundation::Words;

namespace {

// In case order: a word's position is its case.
constexpr std::array<const char16_t *, 5> problemWords{
    u"draftChanged",      // ApprovalCheck::Problem::DraftChanged
    u"revisionChanged",   // ApprovalCheck::Problem::RevisionChanged
    u"conversationMoved", // ApprovalCheck::Problem::ConversationMoved
    u"edited",            // ApprovalCheck::Problem::Edited
    u"expired",           // ApprovalCheck::Problem::Expired
};

// In case order: a word's position is its case.
constexpr std::array<const char16_t *, 4> riskWords{
    u"low",      // Approval::Risk::Low
    u"medium",   // Approval::Risk::Medium
    u"high",     // Approval::Risk::High
    u"critical", // Approval::Risk::Critical
};

bool lapsed(const std::optional<QDateTime> &expiresAt, const QDateTime &now)
{
    return expiresAt && *expiresAt <= now;
}

} // namespace

QString toWord(ApprovalCheck::Problem value)
{
    return Words::word(problemWords, value);
}
std::optional<ApprovalCheck::Problem> approvalProblemFromWord(QStringView word)
{
    return Words::find<ApprovalCheck::Problem>(problemWords, word);
}

QString Approval::toWord(Risk value)
{
    return Words::word(riskWords, value);
}
std::optional<Approval::Risk> Approval::riskFromWord(QStringView word)
{
    return Words::find<Approval::Risk>(riskWords, word);
}

ApprovalCheck Approval::validate(const ApprovalBinding &binding, const ApprovalCurrent &current, const QDateTime &now)
{
    using Problem = ApprovalCheck::Problem;
    ApprovalCheck check;
    if (binding.draftID != current.draftID)
        check.problems.append(Problem::DraftChanged);
    if (binding.draftRevision != current.draftRevision)
        check.problems.append(Problem::RevisionChanged);
    if (binding.conversationVersion != current.conversationVersion)
        check.problems.append(Problem::ConversationMoved);
    if (binding.payloadHash != current.payloadHash)
        check.problems.append(Problem::Edited);
    if (lapsed(binding.expiresAt, now))
        check.problems.append(Problem::Expired);
    return check;
}

void Approval::assertCanApprove(const QString &caller, const QString &assigned, const QString &requestedBy, Risk risk,
                                bool requireAssignedApprover, bool allowSelfApproval,
                                bool criticalRequiresDistinctApprover, const std::optional<QDateTime> &expiresAt,
                                const QDateTime &now)
{
    if (lapsed(expiresAt, now))
        throw PolicyError(PolicyError::Code::ApprovalExpired);
    if (requireAssignedApprover && caller != assigned)
        throw PolicyError(PolicyError::Code::ApprovalNotAssigned);
    if (caller == requestedBy) {
        const bool criticalNeedsSomeoneElse = risk == Risk::Critical && criticalRequiresDistinctApprover;
        if (!allowSelfApproval || criticalNeedsSomeoneElse)
            throw PolicyError(PolicyError::Code::SelfApprovalForbidden);
    }
}

QString Approval::resolveAssignedApprover(const std::optional<QString> &task,
                                          const std::optional<QString> &policyDefault)
{
    if (task && !task->isEmpty())
        return *task;
    if (policyDefault && !policyDefault->isEmpty())
        return *policyDefault;
    throw PolicyError(PolicyError::Code::ApprovalPolicyMissingApprover);
}

void Approval::assertApprovedPayloadUnchanged(const QString &approvedHash, const QJsonValue &payload)
{
    if (PayloadHash::of(payload) != approvedHash)
        throw PolicyError(PolicyError::Code::ApprovalPayloadChanged);
}

} // namespace PolicyKit
