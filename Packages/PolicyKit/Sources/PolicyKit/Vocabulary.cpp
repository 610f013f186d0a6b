// Words, floor sentences and the JSON forms of the policy vocabulary.
#include "PolicyKit/Vocabulary.hpp"

#include "PolicyKit/Json.hpp"
#include "PolicyKit/Words.hpp"

#include <QHash>

namespace PolicyKit {

namespace {

using Words::Entry;

constexpr std::array<Entry<ActionClass>, 5> actionClassWords{{
    {ActionClass::Read, u"read"},
    {ActionClass::Draft, u"draft"},
    {ActionClass::Write, u"write"},
    {ActionClass::Send, u"send"},
    {ActionClass::Delete, u"delete"},
}};

constexpr std::array<Entry<ActionKind>, 3> actionKindWords{{
    {ActionKind::Reply, u"reply"},
    {ActionKind::Forward, u"forward"},
    {ActionKind::NewMessage, u"newMessage"},
}};

constexpr std::array<Entry<HardFloor>, 5> hardFloorWords{{
    {HardFloor::Money, u"money"},
    {HardFloor::Legal, u"legal"},
    {HardFloor::LeaseNotice, u"leaseNotice"},
    {HardFloor::FirstContact, u"firstContact"},
    {HardFloor::ColdOutreach, u"coldOutreach"},
}};

constexpr std::array<Entry<HardFloor>, 5> hardFloorReasons{{
    {HardFloor::Money, u"Mentions money. Always needs your OK."},
    {HardFloor::Legal, u"Legal action. Always needs your OK."},
    {HardFloor::LeaseNotice, u"Lease or tenant notice. Always needs your OK."},
    {HardFloor::FirstContact, u"First contact with this endpoint. Always needs your OK."},
    {HardFloor::ColdOutreach, u"Cold outreach. Always needs your OK."},
}};

constexpr std::array<Entry<ProvenanceSource>, 7> provenanceWords{{
    {ProvenanceSource::UserWords, u"userWords"},
    {ProvenanceSource::ApprovedMemory, u"approvedMemory"},
    {ProvenanceSource::VaultRules, u"vaultRules"},
    {ProvenanceSource::Message, u"message"},
    {ProvenanceSource::Email, u"email"},
    {ProvenanceSource::Web, u"web"},
    {ProvenanceSource::ToolOutput, u"toolOutput"},
}};

constexpr std::array<Entry<Decision::Outcome>, 3> outcomeWords{{
    {Decision::Outcome::Allow, u"allow"},
    {Decision::Outcome::RequireApproval, u"requireApproval"},
    {Decision::Outcome::Deny, u"deny"},
}};

constexpr std::array<Entry<PolicyError::Code>, 12> errorCodes{{
    {PolicyError::Code::TaskScopeEscalates, u"task_scope_escalates"},
    {PolicyError::Code::MissingProvenance, u"missing_provenance"},
    {PolicyError::Code::IdempotencyLoopRequired, u"idempotency_loop_required"},
    {PolicyError::Code::IdempotencyStepRequired, u"idempotency_step_required"},
    {PolicyError::Code::IdempotencyRevisionInvalid, u"idempotency_revision_invalid"},
    {PolicyError::Code::IdempotentReplay, u"idempotent_replay"},
    {PolicyError::Code::ApprovalExpired, u"approval_expired"},
    {PolicyError::Code::ApprovalNotAssigned, u"approval_not_assigned"},
    {PolicyError::Code::SelfApprovalForbidden, u"self_approval_forbidden"},
    {PolicyError::Code::ApprovalPolicyMissingApprover, u"approval_policy_missing_approver"},
    {PolicyError::Code::ApprovalPayloadChanged, u"approval_payload_changed"},
    {PolicyError::Code::TrustHoldRequired, u"trust_hold_required"},
}};

template <typename E, std::size_t N> QList<E> valuesOf(const std::array<Entry<E>, N> &table)
{
    QList<E> values;
    for (const auto &entry : table)
        values.append(entry.value);
    return values;
}

} // namespace

QString toWord(ActionClass value)
{
    return Words::word(actionClassWords, value);
}
std::optional<ActionClass> actionClassFromWord(QStringView word)
{
    return Words::find(actionClassWords, word);
}
ActionClass actionClassNamed(QStringView word)
{
    return actionClassFromWord(word).value_or(ActionClass::Send);
}

bool isWrite(ActionClass value)
{
    return value == ActionClass::Write || value == ActionClass::Send || value == ActionClass::Delete;
}

const QList<ActionClass> &allActionClasses()
{
    static const QList<ActionClass> all = valuesOf(actionClassWords);
    return all;
}

QString toWord(ActionKind value)
{
    return Words::word(actionKindWords, value);
}
std::optional<ActionKind> actionKindFromWord(QStringView word)
{
    return Words::find(actionKindWords, word);
}

QString toWord(HardFloor value)
{
    return Words::word(hardFloorWords, value);
}
std::optional<HardFloor> hardFloorFromWord(QStringView word)
{
    return Words::find(hardFloorWords, word);
}
QString reason(HardFloor value)
{
    return Words::word(hardFloorReasons, value);
}

const QList<HardFloor> &allHardFloors()
{
    static const QList<HardFloor> all = valuesOf(hardFloorWords);
    return all;
}

QString toWord(ProvenanceSource value)
{
    return Words::word(provenanceWords, value);
}
std::optional<ProvenanceSource> provenanceSourceFromWord(QStringView word)
{
    return Words::find(provenanceWords, word);
}

bool isTrusted(ProvenanceSource value)
{
    return value == ProvenanceSource::UserWords || value == ProvenanceSource::ApprovedMemory ||
           value == ProvenanceSource::VaultRules;
}

const QList<ProvenanceSource> &allProvenanceSources()
{
    static const QList<ProvenanceSource> all = valuesOf(provenanceWords);
    return all;
}

int toInt(PermissionLevel value)
{
    return static_cast<int>(value);
}

std::optional<PermissionLevel> permissionLevelFromInt(qint64 value)
{
    if (value < 0 || value > 4)
        return std::nullopt;
    return static_cast<PermissionLevel>(value);
}

bool allows(PermissionLevel level, PermissionLevel required)
{
    return toInt(level) >= toInt(required);
}

PermissionLevel minimumPermission(bool isExternalWrite, bool isInternalWrite)
{
    return isExternalWrite || isInternalWrite ? PermissionLevel::ExecuteWithApproval : PermissionLevel::Read;
}

const QList<PermissionLevel> &allPermissionLevels()
{
    static const QList<PermissionLevel> all{PermissionLevel::None, PermissionLevel::Read, PermissionLevel::Draft,
                                            PermissionLevel::ExecuteWithApproval, PermissionLevel::Execute};
    return all;
}

QJsonObject Target::toJson() const
{
    return {{QStringLiteral("endpoint"), endpoint}, {QStringLiteral("conversationID"), conversationID}};
}

Target Target::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::asObject(value, u"target");
    return {Json::requireString(object, u"endpoint"), Json::requireString(object, u"conversationID")};
}

QJsonObject ProvenanceEntry::toJson() const
{
    QJsonObject object{{QStringLiteral("source"), toWord(source)}, {QStringLiteral("ref"), ref}};
    if (snippetHash)
        object.insert(QStringLiteral("snippetHash"), *snippetHash);
    return object;
}

ProvenanceEntry ProvenanceEntry::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::asObject(value, u"provenance");
    return {Json::asEnum<ProvenanceSource>(Json::member(object, u"source"), u"source", provenanceSourceFromWord),
            Json::requireString(object, u"ref"), Json::optionalString(object, u"snippetHash")};
}

bool Provenance::derivesFromUntrusted(const QList<ProvenanceEntry> &entries)
{
    return std::any_of(entries.begin(), entries.end(), [](const ProvenanceEntry &e) { return !isTrusted(e.source); });
}

bool Provenance::requiresApproval(bool isWrite, const QList<ProvenanceEntry> &entries)
{
    return isWrite && derivesFromUntrusted(entries);
}

void Provenance::assertPresent(bool isWrite, bool readUntrustedInRun, const QList<ProvenanceEntry> &entries)
{
    if (isWrite && readUntrustedInRun && entries.isEmpty())
        throw PolicyError(PolicyError::Code::MissingProvenance);
}

QJsonObject RecipientClass::toJson() const
{
    return {{QStringLiteral("name"), name}};
}

RecipientClass RecipientClass::fromJson(const QJsonValue &value)
{
    return {Json::requireString(Json::asObject(value, u"recipientClass"), u"name")};
}

size_t qHash(const RecipientClass &value, size_t seed)
{
    return ::qHash(value.name, seed);
}

QString toWord(Decision::Outcome value)
{
    return Words::word(outcomeWords, value);
}
std::optional<Decision::Outcome> outcomeFromWord(QStringView word)
{
    return Words::find(outcomeWords, word);
}

PolicyError::PolicyError(Code code)
    : m_code(code)
{
}

QString PolicyError::codeText() const
{
    return toWord(m_code);
}

const char *PolicyError::what() const noexcept
{
    // Codes are ASCII and the table lives for the program's life, so a static copy per code is safe.
    static const auto texts = [] {
        std::array<QByteArray, errorCodes.size()> all;
        for (std::size_t i = 0; i < errorCodes.size(); ++i)
            all[i] = errorCodes[i].word.toLatin1();
        return all;
    }();
    for (std::size_t i = 0; i < errorCodes.size(); ++i) {
        if (errorCodes[i].value == m_code)
            return texts[i].constData();
    }
    return "policy_error";
}

std::optional<PolicyError::Code> PolicyError::fromCode(QStringView code)
{
    return Words::find(errorCodes, code);
}

QString toWord(PolicyError::Code value)
{
    return Words::word(errorCodes, value);
}

} // namespace PolicyKit
