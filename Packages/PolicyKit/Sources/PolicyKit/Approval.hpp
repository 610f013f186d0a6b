// Checks that keep what the owner approved and what goes out the same thing, and who may approve.
#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace PolicyKit {

// What an approval was given for.
struct ApprovalBinding
{
    const QString draftID;
    const qint64 draftRevision;
    const qint64 conversationVersion;
    const QString payloadHash;
    // Absent: the approval never lapses.
    const std::optional<QDateTime> expiresAt;

    friend bool operator==(const ApprovalBinding &, const ApprovalBinding &) = default;
};

// The same draft as it stands now.
struct ApprovalCurrent
{
    const QString draftID;
    const qint64 draftRevision;
    const qint64 conversationVersion;
    const QString payloadHash;

    friend bool operator==(const ApprovalCurrent &, const ApprovalCurrent &) = default;
};

struct ApprovalCheck
{
    enum class Problem { DraftChanged, RevisionChanged, ConversationMoved, Edited, Expired };
    // In the order found; empty when the approval still holds.
    QList<Problem> problems;

    [[nodiscard]] bool holds() const { return problems.isEmpty(); }
    friend bool operator==(const ApprovalCheck &, const ApprovalCheck &) = default;
};
[[nodiscard]] QString toWord(ApprovalCheck::Problem value);
[[nodiscard]] std::optional<ApprovalCheck::Problem> approvalProblemFromWord(QStringView word);

namespace Approval {

enum class Risk { Low, Medium, High, Critical };
[[nodiscard]] QString toWord(Risk value);
[[nodiscard]] std::optional<Risk> riskFromWord(QStringView word);

[[nodiscard]] ApprovalCheck validate(const ApprovalBinding &binding, const ApprovalCurrent &current,
                                     const QDateTime &now);

// Throws PolicyError approvalExpired, approvalNotAssigned or selfApprovalForbidden, checked in
// that order.
void assertCanApprove(const QString &caller, const QString &assigned, const QString &requestedBy, Risk risk,
                      bool requireAssignedApprover, bool allowSelfApproval, bool criticalRequiresDistinctApprover,
                      const std::optional<QDateTime> &expiresAt, const QDateTime &now);

// The task's approver, else the policy default; empty counts as absent, blanks do not. Throws
// PolicyError approvalPolicyMissingApprover when neither is given.
[[nodiscard]] QString resolveAssignedApprover(const std::optional<QString> &task,
                                              const std::optional<QString> &policyDefault);

// Throws PolicyError approvalPayloadChanged when `payload` no longer hashes to `approvedHash`.
void assertApprovedPayloadUnchanged(const QString &approvedHash, const QJsonValue &payload);

} // namespace Approval
} // namespace PolicyKit
