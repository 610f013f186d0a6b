// The words every part of the policy library speaks: action classes and kinds, targets, hard
// floors, provenance, permission levels, recipient classes, decisions and the library's failures.
#pragma once

#include "Foundation/Error.hpp"
#include "PolicyKit/Duration.hpp"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <compare>
#include <exception>
#include <optional>

namespace PolicyKit {

// What an action does to the world, in this order.
enum class ActionClass { Read, Draft, Write, Send, Delete };
[[nodiscard]] QString toWord(ActionClass value);
// Strict: an unknown word gives nullopt.
[[nodiscard]] std::optional<ActionClass> actionClassFromWord(QStringView word);
// Lenient: an exact, case-sensitive word gives its class; anything else counts as a send, the
// class that asks the most of the policy.
[[nodiscard]] ActionClass actionClassNamed(QStringView word);
[[nodiscard]] bool isWrite(ActionClass value);
[[nodiscard]] const QList<ActionClass> &allActionClasses();

// The shape of an outward message.
enum class ActionKind { Reply, Forward, NewMessage };
[[nodiscard]] QString toWord(ActionKind value);
[[nodiscard]] std::optional<ActionKind> actionKindFromWord(QStringView word);

// A condition under which a write always needs the owner, whatever the trust ladder says. The
// order is the order in which reasons are reported.
enum class HardFloor { Money, Legal, LeaseNotice, FirstContact, ColdOutreach };
[[nodiscard]] QString toWord(HardFloor value);
[[nodiscard]] std::optional<HardFloor> hardFloorFromWord(QStringView word);
[[nodiscard]] QString reason(HardFloor value);
[[nodiscard]] const QList<HardFloor> &allHardFloors();

enum class ProvenanceSource { UserWords, ApprovedMemory, VaultRules, Message, Email, Web, ToolOutput };
[[nodiscard]] QString toWord(ProvenanceSource value);
[[nodiscard]] std::optional<ProvenanceSource> provenanceSourceFromWord(QStringView word);
// The owner's own words, memory the owner approved and the owner's vault rules; not text written
// by other people or fetched by tools.
[[nodiscard]] bool isTrusted(ProvenanceSource value);
[[nodiscard]] const QList<ProvenanceSource> &allProvenanceSources();

// How far an agent may act; ordered and stored as its integer.
enum class PermissionLevel { None = 0, Read = 1, Draft = 2, ExecuteWithApproval = 3, Execute = 4 };
[[nodiscard]] int toInt(PermissionLevel value);
// 0 to 4; anything else gives nullopt.
[[nodiscard]] std::optional<PermissionLevel> permissionLevelFromInt(qint64 value);
// True when `level` is at or above `required`.
[[nodiscard]] bool allows(PermissionLevel level, PermissionLevel required);
[[nodiscard]] PermissionLevel minimumPermission(bool isExternalWrite, bool isInternalWrite);
[[nodiscard]] const QList<PermissionLevel> &allPermissionLevels();

// One address in one conversation.
struct Target
{
    QString endpoint;
    QString conversationID;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Target fromJson(const QJsonValue &value);
    friend bool operator==(const Target &, const Target &) = default;
};

// One source of an action's content.
struct ProvenanceEntry
{
    ProvenanceSource source = ProvenanceSource::UserWords;
    QString ref;
    std::optional<QString> snippetHash;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ProvenanceEntry fromJson(const QJsonValue &value);
    friend bool operator==(const ProvenanceEntry &, const ProvenanceEntry &) = default;
};

namespace Provenance {
// True when at least one entry comes from a source that is not trusted.
[[nodiscard]] bool derivesFromUntrusted(const QList<ProvenanceEntry> &entries);
[[nodiscard]] bool requiresApproval(bool isWrite, const QList<ProvenanceEntry> &entries);
// Throws PolicyError missingProvenance for a write of a run that read untrusted input and
// carries no provenance at all.
void assertPresent(bool isWrite, bool readUntrustedInRun, const QList<ProvenanceEntry> &entries);
} // namespace Provenance

// A named class of recipient ("tenant", "vendor", "new", "unknown", …).
struct RecipientClass
{
    QString name;

    RecipientClass() = default;
    RecipientClass(QString name)
        : name(std::move(name))
    {
    } // NOLINT: made from bare text on purpose
    RecipientClass(const char *name)
        : name(QString::fromUtf8(name))
    {
    } // NOLINT

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static RecipientClass fromJson(const QJsonValue &value);
    friend bool operator==(const RecipientClass &, const RecipientClass &) = default;
    friend bool operator<(const RecipientClass &a, const RecipientClass &b) { return a.name < b.name; }
};
[[nodiscard]] size_t qHash(const RecipientClass &value, size_t seed = 0);

struct ResolvedPermission
{
    PermissionLevel permission = PermissionLevel::None;
    QStringList capsApplied;
    friend bool operator==(const ResolvedPermission &, const ResolvedPermission &) = default;
};

// The policy's answer for one action.
struct Decision
{
    enum class Outcome { Allow, RequireApproval, Deny };

    Outcome outcome = Outcome::RequireApproval;
    QStringList reasons;
    bool batchable = false;
    // Present when the action may go out on its own after being held this long for undo.
    std::optional<Duration> holdForUndo;

    friend bool operator==(const Decision &, const Decision &) = default;
};
[[nodiscard]] QString toWord(Decision::Outcome value);
[[nodiscard]] std::optional<Decision::Outcome> outcomeFromWord(QStringView word);

// The library's failures, identified by their codes alone; callers write the sentences. Its
// `message()` and `what()` are the stored code.
class PolicyError : public Foundation::Error
{
public:
    enum class Code {
        TaskScopeEscalates,
        MissingProvenance,
        IdempotencyLoopRequired,
        IdempotencyStepRequired,
        IdempotencyRevisionInvalid,
        IdempotentReplay,
        ApprovalExpired,
        ApprovalNotAssigned,
        SelfApprovalForbidden,
        ApprovalPolicyMissingApprover,
        ApprovalPayloadChanged,
        TrustHoldRequired,
    };

    explicit PolicyError(Code code);
    [[nodiscard]] Code code() const { return m_code; }
    // The stored code, for example "trust_hold_required".
    [[nodiscard]] QString codeText() const;
    [[nodiscard]] static std::optional<Code> fromCode(QStringView code);

    friend bool operator==(const PolicyError &a, const PolicyError &b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};
[[nodiscard]] QString toWord(PolicyError::Code value);

} // namespace PolicyKit
