// The policy vocabulary: lenient and strict class lookup, provenance, permission order and the
// same-conversation test.
#include "PolicyKit/ProposedAction.hpp"
#include "PolicyKit/Vocabulary.hpp"

#include "PolicyTestSupport.hpp"

#include <gtest/gtest.h>

namespace VocabularyTestsFile {
namespace {

using namespace PolicyKit;

// The least a ProposedAction needs: an active routine that allows sending.
Routine manualRoutine()
{
    return Routine("manual", "v1", "Manual", RoutineTrigger{}, std::nullopt, {}, {ActionClass::Send},
                   {RecipientClass("unknown")}, Routine::Status::Active, {});
}

TEST(ActionClassWords, LenientLookupFallsBackToSendAndStrictLookupRefuses)
{
    struct Case
    {
        QString word;
        ActionClass named;
        // Empty where the strict lookup refuses the word.
        std::optional<ActionClass> strict;
    };
    // Matching is case-sensitive in both lookups. "Send" seems to match leniently but gets there
    // through the fallback, as "DRAFT" shows: it becomes Send, not Draft.
    const Case cases[] = {
        {"send", ActionClass::Send, ActionClass::Send},
        {"Send", ActionClass::Send, std::nullopt},
        {"", ActionClass::Send, std::nullopt},
        {"publish", ActionClass::Send, std::nullopt},
        {"delete", ActionClass::Delete, ActionClass::Delete},
        {"read", ActionClass::Read, ActionClass::Read},
        {"draft", ActionClass::Draft, ActionClass::Draft},
        {"DRAFT", ActionClass::Send, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(actionClassNamed(c.word), c.named) << qPrintable(c.word);
        EXPECT_EQ(actionClassFromWord(c.word), c.strict) << qPrintable(c.word);
    }
    QList<bool> writes;
    for (const ActionClass action : allActionClasses())
        writes.append(isWrite(action));
    // Fixes the order of allActionClasses() together with the split into two classes that do not
    // write and three that do, so adding or moving a class fails here.
    EXPECT_EQ(writes, (QList<bool>{false, false, true, true, true}));
}

TEST(Provenance, UntrustedSourcesAndThePresenceCheck)
{
    const ProvenanceEntry vault{ProvenanceSource::VaultRules, "rules.md", std::nullopt};
    const ProvenanceEntry tool{ProvenanceSource::ToolOutput, "run-1", "sha256:x"};
    const QList<ProvenanceEntry> trusted{{ProvenanceSource::UserWords, "chat", std::nullopt},
                                         {ProvenanceSource::ApprovedMemory, "fact-1", std::nullopt},
                                         vault};
    // One untrusted entry is enough, even beside a vault rule.
    EXPECT_TRUE(Provenance::derivesFromUntrusted({vault, tool}));
    EXPECT_FALSE(Provenance::derivesFromUntrusted(trusted));
    // An empty list does not count as untrusted, so lost provenance would go unnoticed here;
    // assertPresent covers that case.
    EXPECT_FALSE(Provenance::derivesFromUntrusted({}));
    EXPECT_TRUE(Provenance::requiresApproval(true, {tool}));
    // The same tool output needs no approval once the first argument is false: the source alone
    // does not decide.
    EXPECT_FALSE(Provenance::requiresApproval(false, {tool}));

    // A try block instead of EXPECT_THROW, because the error code has to be checked as well.
    // ADD_FAILURE catches the case where nothing is thrown.
    try {
        Provenance::assertPresent(true, true, {});
        ADD_FAILURE() << "an empty provenance after an untrusted read must fail";
    } catch (const PolicyError &error) {
        EXPECT_EQ(error.codeText(), "missing_provenance");
    }
    // This line and the next two each change one of the three conditions. The check throws when
    // both flags are true and the list is empty, and any one difference is enough to pass.
    EXPECT_NO_THROW(Provenance::assertPresent(true, true, {tool}));
    EXPECT_NO_THROW(Provenance::assertPresent(true, false, {}));
    EXPECT_NO_THROW(Provenance::assertPresent(false, true, {}));
}

TEST(ProvenanceEntry, JsonLeavesAnAbsentSnippetHashOut)
{
    const ProvenanceEntry entry{ProvenanceSource::Email, "msg/1", std::nullopt};
    // The absent hash is left out, not written as null, and the members come out in sorted order.
    EXPECT_EQ(Json::write(entry.toJson()), R"({"ref":"msg/1","source":"email"})");
    EXPECT_EQ(ProvenanceEntry::fromJson(entry.toJson()), entry);
    const ProvenanceEntry hashed{ProvenanceSource::Web, "u", "sha256:1"};
    EXPECT_EQ(ProvenanceEntry::fromJson(Json::parse(Json::write(hashed.toJson()))), hashed);
    // An unknown source word is refused; there is no fallback of the kind actionClassNamed has.
    EXPECT_THROW((void)ProvenanceEntry::fromJson(QJsonObject{{"source", "rumour"}, {"ref", "x"}}), Json::DecodingError);
}

TEST(PermissionLevel, OrderAndStoredIntegers)
{
    // The level held comes first and the level needed second; swapping them reverses the answer,
    // as the next line shows.
    EXPECT_TRUE(allows(PermissionLevel::ExecuteWithApproval, PermissionLevel::Draft));
    EXPECT_FALSE(allows(PermissionLevel::Draft, PermissionLevel::ExecuteWithApproval));
    for (const PermissionLevel level : allPermissionLevels()) {
        EXPECT_TRUE(allows(level, PermissionLevel::None));
        // Levels are stored as integers, so each must map back to itself.
        EXPECT_EQ(permissionLevelFromInt(toInt(level)), level);
    }
    // Integers outside the range give no level instead of being clamped to the nearest one.
    EXPECT_EQ(permissionLevelFromInt(5), std::nullopt);
    EXPECT_EQ(permissionLevelFromInt(-1), std::nullopt);
    // Either flag alone raises the minimum to ExecuteWithApproval; with neither set, Read is
    // enough.
    EXPECT_EQ(minimumPermission(true, false), PermissionLevel::ExecuteWithApproval);
    EXPECT_EQ(minimumPermission(false, true), PermissionLevel::ExecuteWithApproval);
    EXPECT_EQ(minimumPermission(false, false), PermissionLevel::Read);
}

TEST(PolicyErrorCodes, RoundTripTheirWords)
{
    EXPECT_EQ(PolicyError::fromCode(u"trust_hold_required"), PolicyError::Code::TrustHoldRequired);
    // Code words are matched case-sensitively, and an unknown one gives no code.
    EXPECT_EQ(PolicyError::fromCode(u"Trust_hold_required"), std::nullopt);
    EXPECT_STREQ(PolicyError(PolicyError::Code::IdempotentReplay).what(), "idempotent_replay");
}

TEST(ProposedAction, DefaultsAndSameConversationReply)
{
    // Just the four required values are passed, so the checks below fix the defaults of everything
    // else. A caller that forgets to set a field gets these values.
    const ProposedAction fresh("send", manualRoutine(), {RecipientClass("tenant")}, PermissionLevel::Execute);
    EXPECT_EQ(fresh.kind, ActionKind::NewMessage);
    EXPECT_FALSE(fresh.target || fresh.origin || fresh.scope);
    EXPECT_FALSE(fresh.isInternal || fresh.grantRevoked || fresh.readUntrustedInRun);
    EXPECT_TRUE(fresh.provenance.isEmpty() && fresh.flaggedFloors.empty());
    EXPECT_FALSE(fresh.endpointHasPriorExchange || fresh.endpointHasMessagedUs);

    const Target here{"+15550100", "c1"};
    struct Case
    {
        const char *name;
        ActionKind kind;
        std::optional<Target> target, origin;
        bool same;
    };
    // The answer is true for a Reply whose target and origin both exist, have a non-empty endpoint
    // and conversation, and agree in both. The two rows with an empty part show that equality is
    // not enough: two blanks do not prove the same conversation.
    const Case cases[] = {
        {"reply in place", ActionKind::Reply, here, here, true},
        {"forward", ActionKind::Forward, here, here, false},
        {"new message", ActionKind::NewMessage, here, here, false},
        {"no target", ActionKind::Reply, std::nullopt, here, false},
        {"no origin", ActionKind::Reply, here, std::nullopt, false},
        {"empty endpoint on both", ActionKind::Reply, Target{"", "c1"}, Target{"", "c1"}, false},
        {"empty conversation on both", ActionKind::Reply, Target{"e", ""}, Target{"e", ""}, false},
        {"other conversation", ActionKind::Reply, here, Target{"+15550100", "c2"}, false},
        {"other endpoint", ActionKind::Reply, here, Target{"+15550101", "c1"}, false},
    };
    for (const Case &c : cases) {
        // Starts again from the defaults in each row, so just the kind, target and origin differ
        // between cases.
        ProposedAction action = fresh;
        action.kind = c.kind;
        action.target = c.target;
        action.origin = c.origin;
        EXPECT_EQ(action.isSameConversationReply(), c.same) << c.name;
    }
}

} // namespace
} // namespace VocabularyTestsFile
