// Words, floor sentences and the JSON forms of the policy vocabulary.
#include "PolicyKit/Vocabulary.hpp"

#include "Foundation/Words.hpp"
#include "PolicyKit/Json.hpp"

#include <QHash>

namespace PolicyKit {

namespace Words = Foundation::Words;

namespace {

// In case order: a word's position is its case.
constexpr std::array<const char16_t *, 5> actionClassWords{
    u"read",   // ActionClass::Read
    u"draft",  // ActionClass::Draft
    u"write",  // ActionClass::Write
    u"send",   // ActionClass::Send
    u"delete", // ActionClass::Delete
};

// In case order: a word's position is its case.
constexpr std::array<const char16_t *, 3> actionKindWords{
    u"reply",      // ActionKind::Reply
    u"forward",    // ActionKind::Forward
    u"newMessage", // ActionKind::NewMessage
};

// In case order: a word's position is its case.
constexpr std::array<const char16_t *, 5> hardFloorWords{
    u"money",        // HardFloor::Money
    u"legal",        // HardFloor::Legal
    u"leaseNotice",  // HardFloor::LeaseNotice
    u"firstContact", // HardFloor::FirstContact
    u"coldOutreach", // HardFloor::ColdOutreach
};

// In case order: a word's position is its case.
constexpr std::array<const char16_t *, 5> hardFloorReasons{
    u"Mentions money. Always needs your OK.",                   // HardFloor::Money
    u"Legal action. Always needs your OK.",                     // HardFloor::Legal
    u"Lease or tenant notice. Always needs your OK.",           // HardFloor::LeaseNotice
    u"First contact with this endpoint. Always needs your OK.", // HardFloor::FirstContact
    u"Cold outreach. Always needs your OK.",                    // HardFloor::ColdOutreach
};

// In case order: a word's position is its case.
constexpr std::array<const char16_t *, 7> provenanceWords{
    u"userWords",      // ProvenanceSource::UserWords
    u"approvedMemory", // ProvenanceSource::ApprovedMemory
    u"vaultRules",     // ProvenanceSource::VaultRules
    u"message",        // ProvenanceSource::Message
    u"email",          // ProvenanceSource::Email
    u"web",            // ProvenanceSource::Web
    u"toolOutput",     // ProvenanceSource::ToolOutput
};

// In case order: a word's position is its case.
constexpr std::array<const char16_t *, 3> outcomeWords{
    u"allow",           // Decision::Outcome::Allow
    u"requireApproval", // Decision::Outcome::RequireApproval
    u"deny",            // Decision::Outcome::Deny
};

// In case order: a word's position is its case.
constexpr std::array<const char16_t *, 12> errorCodes{
    u"task_scope_escalates",             // PolicyError::Code::TaskScopeEscalates
    u"missing_provenance",               // PolicyError::Code::MissingProvenance
    u"idempotency_loop_required",        // PolicyError::Code::IdempotencyLoopRequired
    u"idempotency_step_required",        // PolicyError::Code::IdempotencyStepRequired
    u"idempotency_revision_invalid",     // PolicyError::Code::IdempotencyRevisionInvalid
    u"idempotent_replay",                // PolicyError::Code::IdempotentReplay
    u"approval_expired",                 // PolicyError::Code::ApprovalExpired
    u"approval_not_assigned",            // PolicyError::Code::ApprovalNotAssigned
    u"self_approval_forbidden",          // PolicyError::Code::SelfApprovalForbidden
    u"approval_policy_missing_approver", // PolicyError::Code::ApprovalPolicyMissingApprover
    u"approval_payload_changed",         // PolicyError::Code::ApprovalPayloadChanged
    u"trust_hold_required",              // PolicyError::Code::TrustHoldRequired
};

// Only the table's length is used: the numbers 0 to N-1 are cast to the enumeration. A table of
// three words therefore yields E(0), E(1) and E(2), which is right only while the enumeration
// counts up from zero without gaps and its table holds one word per case.
template <typename E, std::size_t N> QList<E> valuesOf(const std::array<const char16_t *, N> &)
{
    QList<E> values;
    for (std::size_t i = 0; i < N; ++i)
        values.append(E(i));
    return values;
}

} // namespace

QString toWord(ActionClass value)
{
    return Words::word(actionClassWords, value);
}
std::optional<ActionClass> actionClassFromWord(QStringView word)
{
    return Words::find<ActionClass>(actionClassWords, word);
}
// The fallback decides how unknown input is treated: a word such as "archive" matches nothing in
// the table, becomes Send, and so also counts as a write in `isWrite`. It can never pass as a mere
// read.
ActionClass actionClassNamed(QStringView word)
{
    return actionClassFromWord(word).value_or(ActionClass::Send);
}

// Draft is left out along with Read, so composing text is not a write. The classes are named one
// by one, which means a newly added class counts as no write until it is listed here.
bool isWrite(ActionClass value)
{
    return value == ActionClass::Write || value == ActionClass::Send || value == ActionClass::Delete;
}

const QList<ActionClass> &allActionClasses()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold on to
    // the returned reference.
    static const QList<ActionClass> all = valuesOf<ActionClass>(actionClassWords);
    return all;
}

QString toWord(ActionKind value)
{
    return Words::word(actionKindWords, value);
}
std::optional<ActionKind> actionKindFromWord(QStringView word)
{
    return Words::find<ActionKind>(actionKindWords, word);
}

QString toWord(HardFloor value)
{
    return Words::word(hardFloorWords, value);
}
std::optional<HardFloor> hardFloorFromWord(QStringView word)
{
    return Words::find<HardFloor>(hardFloorWords, word);
}
// The sentences sit in a table of their own that is indexed like `hardFloorWords`. A new floor
// needs an entry at the same position in both, or a floor would be reported with another floor's
// sentence.
QString reason(HardFloor value)
{
    return Words::word(hardFloorReasons, value);
}

const QList<HardFloor> &allHardFloors()
{
    static const QList<HardFloor> all = valuesOf<HardFloor>(hardFloorWords);
    return all;
}

// These words are also the saved form: `ProvenanceEntry::toJson` writes them and `fromJson` looks
// them up again, so rewording the table would stop stored entries from matching.
QString toWord(ProvenanceSource value)
{
    return Words::word(provenanceWords, value);
}
std::optional<ProvenanceSource> provenanceSourceFromWord(QStringView word)
{
    return Words::find<ProvenanceSource>(provenanceWords, word);
}

// A list of what is trusted, not of what is not: a source added later counts as untrusted, and
// makes writes need approval through `Provenance::requiresApproval`, until it is named here.
bool isTrusted(ProvenanceSource value)
{
    return value == ProvenanceSource::UserWords || value == ProvenanceSource::ApprovedMemory ||
           value == ProvenanceSource::VaultRules;
}

const QList<ProvenanceSource> &allProvenanceSources()
{
    static const QList<ProvenanceSource> all = valuesOf<ProvenanceSource>(provenanceWords);
    return all;
}

int toInt(PermissionLevel value)
{
    return static_cast<int>(value);
}

std::optional<PermissionLevel> permissionLevelFromInt(qint64 value)
{
    // The range is tested on the 64-bit value before the cast, so a huge number cannot be cut down
    // to a valid level. The bound 4 is Execute and has to move if a higher level is added.
    if (value < 0 || value > 4)
        return std::nullopt;
    return static_cast<PermissionLevel>(value);
}

// The comparison relies on the enumerators' numbers: Execute (4) satisfies a required
// ExecuteWithApproval (3), while Draft (2) does not. Renumbering the levels would change who may
// do what.
bool allows(PermissionLevel level, PermissionLevel required)
{
    return toInt(level) >= toInt(required);
}

// Either kind of write asks for level 3, and an action that writes nothing still asks for Read, so
// an agent at None fails `allows` for both.
PermissionLevel minimumPermission(bool isExternalWrite, bool isInternalWrite)
{
    return isExternalWrite || isInternalWrite ? PermissionLevel::ExecuteWithApproval : PermissionLevel::Read;
}

const QList<PermissionLevel> &allPermissionLevels()
{
    // Written out by hand because the levels have no word table from which `valuesOf` could take a
    // length; a new level must be added here as well as to the bound in `permissionLevelFromInt`.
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
    // The braces fill the members in declaration order. Both are strings, so swapping the two
    // calls, or the fields in the struct, would still compile and silently exchange address and
    // conversation.
    return {Json::requireString(object, u"endpoint"), Json::requireString(object, u"conversationID")};
}

QJsonObject ProvenanceEntry::toJson() const
{
    QJsonObject object{{QStringLiteral("source"), toWord(source)}, {QStringLiteral("ref"), ref}};
    // The key is left out when there is no hash, matching the optional read in `fromJson`. A hash
    // that is present but empty is still written, so the two states stay distinct.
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

// One untrusted entry is enough: user words together with a web page give true. An empty list
// gives false, which says only that nothing was recorded; `assertPresent` deals with that case.
bool Provenance::derivesFromUntrusted(const QList<ProvenanceEntry> &entries)
{
    return std::any_of(entries.begin(), entries.end(), [](const ProvenanceEntry &e) { return !isTrusted(e.source); });
}

// A write without any entries gets false here, so this answer alone does not cover a run that read
// untrusted input and recorded nothing; `assertPresent` throws for that.
bool Provenance::requiresApproval(bool isWrite, const QList<ProvenanceEntry> &entries)
{
    return isWrite && derivesFromUntrusted(entries);
}

void Provenance::assertPresent(bool isWrite, bool readUntrustedInRun, const QList<ProvenanceEntry> &entries)
{
    // All three conditions must hold. A read passes without provenance, and so does a write in a
    // run that read nothing untrusted. Any entry at all satisfies the check, since judging the
    // sources is left to `requiresApproval`.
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

// Hashes the name alone, the one field that equality compares, so equal classes hash alike. The
// leading `::` picks Qt's string overload over this one, which a QString could also reach by
// implicit conversion.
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
    return Words::find<Decision::Outcome>(outcomeWords, word);
}

// The base class is built before `m_code`, so the text is taken from the parameter. Both come from
// the same case, which keeps the stored message and `codeText` in step.
PolicyError::PolicyError(Code code)
    : Foundation::Error(toWord(code))
    , m_code(code)
{
}

QString PolicyError::codeText() const
{
    return toWord(m_code);
}

std::optional<PolicyError::Code> PolicyError::fromCode(QStringView code)
{
    return Words::find<PolicyError::Code>(errorCodes, code);
}

QString toWord(PolicyError::Code value)
{
    return Words::word(errorCodes, value);
}

} // namespace PolicyKit
