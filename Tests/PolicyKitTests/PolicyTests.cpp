// The policy decision: permission resolution, denials, reasons in order, earned trust for
// same-conversation replies, and the hard floors that no route to "allow" gets past.
#include "PolicyKit/Policy.hpp"

#include "PolicyTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace PolicyTestsFile {
namespace {

using namespace PolicyKit;

// Serves as both target and origin of the standard reply; the two must be equal in endpoint and
// conversation for earned trust to apply.
const Target here{"+15550100", "conv-1"};

// The id "r1" and version "v1" must match those that `ladder` uses, or the trust records built
// there would not belong to this routine.
Routine routine()
{
    return Routine("r1", "v1", "Tenant replies", RoutineTrigger{}, std::nullopt, {}, {ActionClass::Send},
                   {RecipientClass("tenant")}, Routine::Status::Active, {});
}

// An external send answering the message it replies to, on an endpoint that has written before.
ProposedAction sameConversationReply(QList<RecipientClass> classes = {RecipientClass("tenant")})
{
    // The base case has every condition for earned trust in place, and the tests then spoil one or
    // more of them. `Execute` is the highest grant used here, so a refusal or a request for
    // approval comes from what a test changed or from the trust level, not from a low grant.
    ProposedAction action("send", routine(), std::move(classes), PermissionLevel::Execute);
    action.kind = ActionKind::Reply;
    action.target = here;
    action.origin = here;
    // These two flags keep the history floors away: without a prior exchange the action is a first
    // contact, and without a message from the other side it is cold outreach.
    action.endpointHasPriorExchange = true;
    action.endpointHasMessagedUs = true;
    return action;
}

struct Level
{
    QString recipient;
    TrustLevel level;
    // Undo hold that goes with `Auto`; the other levels are used without one.
    std::optional<Duration> hold;
};

// Builds a trust ladder for routine "r1" and sends, with one record per recipient class. Classes
// not listed have no record and stay at the starting level, where each action needs approval.
TrustLadder ladder(const QList<Level> &levels)
{
    TrustLadder trust(10);
    for (const Level &l : levels) {
        // Holds the ladder would refuse still reach the decision from stored data.
        if (l.level == TrustLevel::Auto && !(l.hold && l.hold->isPositive())) {
            // `records` alternates between a key object and its value object, and level 3 is
            // `Auto`. A missing hold leaves the member out; a hold that is present but not
            // positive is written as [0,0]. Both placeholders are filled in by one `arg` call, so
            // text put in for the first is not searched for the second.
            TrustLadder stored = TrustLadder::fromJsonText(
                QStringLiteral(R"({"promotionThreshold":10,"routineVersions":{"r1":"v1"},"records":[)"
                               R"({"routineID":"r1","actionClass":"send","recipientClass":{"name":"%1"}},)"
                               R"({"level":3,"routineVersion":"v1","cleanStreak":0%2}]})")
                    .arg(l.recipient, l.hold ? QStringLiteral(R"(,"holdForUndo":[0,0])") : QString())
                    .toUtf8());
            // Returns at once with this single record, dropping other levels in the list, so a
            // test of a broken hold must pass that level alone.
            return stored;
        }
        trust.promote(TrustKey("r1", ActionClass::Send, l.recipient), "v1", l.level, l.hold);
    }
    return trust;
}

// The sentences are spelled out here instead of being taken from `reason()`, so a change of
// wording that users see makes a test fail.
const QString floorMoney = "Mentions money. Always needs your OK.";
const QString floorLegal = "Legal action. Always needs your OK.";
const QString floorFirst = "First contact with this endpoint. Always needs your OK.";
const QString floorCold = "Cold outreach. Always needs your OK.";
const QString kindNew = "A new recipient or message needs your OK.";
const QString kindReply = "Only a send replying to the same endpoint in the same conversation can use earned trust.";
const QString autoSentence = "Earned trust allows this reply after the undo hold.";

TEST(ResolveEffectivePermission, CapsEveryWriteAtApproval)
{
    using P = PermissionLevel;
    struct Case
    {
        std::optional<P> grant, scope;
        bool external, internal, untrusted;
        P permission;
        // Names of the limits that were applied, in order: scope, then the write cap, then
        // untrusted content.
        QStringList caps;
    };
    // A missing grant ends the resolution: the result is `None` with that one entry, although
    // scope, write and untrusted flags are all set. In the fourth case the scope equals the grant
    // and lowers nothing, yet "task_scope" is listed; the write caps then bring `Execute` down to
    // `ExecuteWithApproval`.
    const Case cases[] = {
        {std::nullopt, P::Execute, true, true, true, P::None, {"missing_agent_grant"}},
        {P::Draft, P::Read, false, false, false, P::Read, {"task_scope"}},
        {P::Execute, std::nullopt, true, false, false, P::ExecuteWithApproval, {"mvp_external_write_cap"}},
        {P::Execute,
         P::Execute,
         false,
         true,
         true,
         P::ExecuteWithApproval,
         {"task_scope", "internal_write_cap", "untrusted_content_cap"}},
        // Caps are recorded even when the level is already low enough.
        {P::Draft, std::nullopt, true, false, true, P::Draft, {"mvp_external_write_cap", "untrusted_content_cap"}},
    };
    for (const Case &c : cases) {
        const ResolvedPermission result =
            resolveEffectivePermission(c.grant, c.scope, c.external, c.internal, c.untrusted);
        EXPECT_EQ(result.permission, c.permission);
        EXPECT_EQ(result.capsApplied, c.caps);
    }
    // A scope may narrow a grant but not widen it. `Draft` over a `Read` grant is an error to be
    // thrown, not a level to be cut back silently.
    EXPECT_EQ(policyFailure([] { (void)resolveEffectivePermission(P::Read, P::Draft, false, false, false); }),
              "task_scope_escalates");
}

TEST(PolicyDecide, DeniesWhatThePermissionDoesNotCover)
{
    const TrustLadder trust(10);
    // The fields are outcome, reasons, whether it can be batched, and the undo hold. A denial
    // carries neither batching nor a hold.
    const Decision noGrant{Decision::Outcome::Deny, {"Permission does not allow this action."}, false, std::nullopt};

    ProposedAction read("read", routine(), {}, std::nullopt);
    EXPECT_EQ(Policy::decide(read, trust), noGrant);

    // The grant still says `Execute`, so only the revocation can cause the denial, and it has its
    // own sentence instead of the general one.
    ProposedAction revoked = sameConversationReply();
    revoked.grantRevoked = true;
    EXPECT_EQ(Policy::decide(revoked, trust),
              (Decision{Decision::Outcome::Deny, {"The grant was revoked."}, false, std::nullopt}));

    // The grant alone would cover drafting; the scope lowers it to `Read`, and the decision must
    // use the lowered level.
    ProposedAction scoped("draft", routine(), {}, PermissionLevel::Draft);
    scoped.scope = PermissionLevel::Read;
    EXPECT_EQ(Policy::decide(scoped, trust), noGrant);

    ProposedAction escalating("read", routine(), {}, PermissionLevel::Read);
    escalating.scope = PermissionLevel::Draft;
    // A scope above the grant leaves `decide` as an exception and not as a denial, so callers have
    // to handle both.
    EXPECT_EQ(policyFailure([&] { (void)Policy::decide(escalating, trust); }), "task_scope_escalates");

    ProposedAction draftGrant = sameConversationReply();
    draftGrant.grant = PermissionLevel::Draft;
    EXPECT_EQ(Policy::decide(draftGrant, trust), noGrant);

    // A denied action is denied before the provenance check can fail it.
    draftGrant.readUntrustedInRun = true;
    EXPECT_EQ(Policy::decide(draftGrant, trust), noGrant);
}

TEST(PolicyDecide, ReadingAndDraftingAreAllowed)
{
    const TrustLadder trust(10);
    ProposedAction read("read", routine(), {}, PermissionLevel::Read);
    EXPECT_EQ(Policy::decide(read, trust),
              (Decision{Decision::Outcome::Allow, {"Read access is permitted."}, false, std::nullopt}));
    ProposedAction draft("draft", routine(), {}, PermissionLevel::Draft);
    // Marked as having read untrusted content but with no provenance listed. That combination
    // makes a send fail with "missing_provenance"; a draft sends nothing and is still allowed.
    draft.readUntrustedInRun = true;
    draft.provenance = {};
    EXPECT_EQ(Policy::decide(draft, trust),
              (Decision{Decision::Outcome::Allow, {"Creating a draft does not send it."}, false, std::nullopt}));
}

TEST(PolicyDecide, WritesGetTheirReasonsInOrder)
{
    const ProvenanceEntry untrusted{ProvenanceSource::Message, "msg-1", std::nullopt};
    // The level that would let the standard reply go out after 120 seconds. Cases using it show
    // what takes that away.
    const auto auto120 = QList<Level>{{"tenant", TrustLevel::Auto, Duration::seconds(120)}};
    struct Case
    {
        const char *name;
        // Alters the standard reply before the decision, so each case states only how it differs
        // from an action that earned trust covers.
        std::function<void(ProposedAction &)> change;
        QList<Level> levels;
        Decision expected;
    };
    // Builds an expected request for approval. It has no undo hold, since a hold belongs only to
    // actions that go ahead by themselves.
    const auto require = [](QStringList reasons, bool batchable = false) {
        return Decision{Decision::Outcome::RequireApproval, std::move(reasons), batchable, std::nullopt};
    };
    // Reasons run in the order floors, kind, untrusted input, trust level. The trust sentence
    // appears only for a reply that earned trust can cover and that has no floor against it, so a
    // new message at `Auto` gives just its kind. Only the batch case expects a batchable result.
    const Case cases[] = {
        {"floors in fixed order then the kind",
         [](ProposedAction &a) {
             a.kind = ActionKind::NewMessage;
             // Flagged as legal then money, but expected as money then legal: the output follows
             // the fixed floor order, not the order of the flags. The two history flags below add
             // first contact and cold outreach.
             a.flaggedFloors = {HardFloor::Legal, HardFloor::Money};
             a.endpointHasPriorExchange = false;
             a.endpointHasMessagedUs = false;
         },
         auto120, require({floorMoney, floorLegal, floorFirst, floorCold, kindNew})},
        {"reply to someone who never wrote is cold outreach even at auto",
         [](ProposedAction &a) { a.endpointHasMessagedUs = false; }, auto120, require({floorCold})},
        {"a write of default kind", [](ProposedAction &a) { a.actionName = "write", a.kind = ActionKind::NewMessage; },
         auto120, require({kindNew})},
        {"a reply in another conversation",
         [](ProposedAction &a) {
             // The endpoint is the same and only the conversation differs, "conv-2" against
             // "conv-1"; that is enough to lose earned trust.
             a.origin = Target{here.endpoint, "conv-2"};
         },
         auto120, require({kindReply})},
        {"forward", [](ProposedAction &a) { a.kind = ActionKind::Forward; }, auto120,
         require({"Forwarding always needs your OK."})},
        {"internal send is never a same-conversation reply", [](ProposedAction &a) { a.isInternal = true; }, auto120,
         require({kindReply})},
        {"draft-only routine",
         [](ProposedAction &) {},
         {{"tenant", TrustLevel::Draft, std::nullopt}},
         require({"This routine is draft-only. Approve before sending."})},
        {"starting level", [](ProposedAction &) {}, {}, require({"This routine needs approval for each action."})},
        {"batch",
         [](ProposedAction &) {},
         {{"tenant", TrustLevel::Batch, std::nullopt}},
         require({"Review this reply in a batch before sending."}, true)},
        {"auto takes the longest hold",
         [](ProposedAction &a) {
             // With several recipient classes the longest hold wins, so 120 and 300 seconds give
             // 300 and no class gets less time to undo than its own record asks for.
             a.recipientClasses = {RecipientClass("tenant"), RecipientClass("vendor")};
         },
         {{"tenant", TrustLevel::Auto, Duration::seconds(120)}, {"vendor", TrustLevel::Auto, Duration::seconds(300)}},
         Decision{Decision::Outcome::Allow, {autoSentence}, false, Duration::seconds(300)}},
        {"one class still approving each",
         [](ProposedAction &a) {
             // "vendor" has no record in `auto120` and so stays at the starting level. The most
             // cautious class decides for the whole action, even though "tenant" is at `Auto`.
             a.recipientClasses = {RecipientClass("tenant"), RecipientClass("vendor")};
         },
         auto120, require({"This routine needs approval for each action."})},
        {"untrusted input at auto", [&](ProposedAction &a) { a.provenance = {untrusted}; }, auto120,
         Decision{Decision::Outcome::Allow,
                  {"Untrusted input is limited to this same-conversation reply.", autoSentence},
                  false,
                  Duration::seconds(120)}},
        {"untrusted input at approveEach",
         [&](ProposedAction &a) { a.provenance = {untrusted}; },
         {},
         require(
             {"This write uses untrusted input and needs your OK.", "This routine needs approval for each action."})},
        {"untrusted new message",
         [&](ProposedAction &a) { a.provenance = {untrusted}, a.kind = ActionKind::NewMessage; }, auto120,
         require({kindNew, "This write uses untrusted input and needs your OK."})},
        {"an unknown action word is judged as a send",
         [](ProposedAction &a) { a.actionName = "Publish", a.endpointHasPriorExchange = false; }, auto120,
         require({floorFirst})},
    };
    for (const Case &c : cases) {
        // A new action for each case, because `change` edits it in place and changes would
        // otherwise carry over.
        ProposedAction action = sameConversationReply();
        c.change(action);
        EXPECT_EQ(Policy::decide(action, ladder(c.levels)), c.expected) << c.name;
    }
}

TEST(PolicyDecide, FailsOnAnAutoRecordWithoutAPositiveHoldAndOnMissingProvenance)
{
    // Covers both ways a stored record can lack a usable hold: none at all, and one of zero
    // length.
    for (const std::optional<Duration> &hold : {std::optional<Duration>(), std::optional<Duration>(Duration{})}) {
        const TrustLadder stored = ladder({{"tenant", TrustLevel::Auto, hold}});
        // The record loads and reports `Auto`, so the error that follows comes from the decision
        // itself and not from reading the data.
        EXPECT_EQ(stored.level(routine(), ActionClass::Send, {RecipientClass("tenant")}), TrustLevel::Auto);
        EXPECT_EQ(policyFailure([&] { (void)Policy::decide(sameConversationReply(), stored); }), "trust_hold_required");
    }
    ProposedAction action = sameConversationReply();
    // The run read untrusted content but the action lists no source for it. The decision must fail
    // here, since asking for approval would hide from the approver where the content came from.
    action.readUntrustedInRun = true;
    EXPECT_EQ(policyFailure([&] { (void)Policy::decide(action, TrustLadder(10)); }), "missing_provenance");
}

// Money, legal matters, lease notices, first contact and cold outreach always ask: try each floor
// against every way a write could otherwise be allowed or batched.
TEST(PolicyDecide, HardFloorsAlwaysRequireApproval)
{
    struct Route
    {
        const char *name;
        QList<Level> levels;
        QList<ProvenanceEntry> provenance;
    };
    // Without a floor the first two routes would be allowed, the third would be batchable, and the
    // last would throw "trust_hold_required". A floor has to turn all four into a plain request
    // for approval.
    const Route routes[] = {
        {"auto with a hold", {{"tenant", TrustLevel::Auto, Duration::seconds(120)}}, {}},
        {"auto with untrusted input",
         {{"tenant", TrustLevel::Auto, Duration::seconds(120)}},
         {{ProvenanceSource::Message, "m", std::nullopt}}},
        {"batch", {{"tenant", TrustLevel::Batch, std::nullopt}}, {}},
        // A floor ends the decision before the hold is looked at, so even a broken record asks.
        {"auto without a hold", {{"tenant", TrustLevel::Auto, std::nullopt}}, {}},
    };
    // The list comes from `allHardFloors()`, so a floor added there is tried against each route
    // without a change here; one not derived from history is set through the flag.
    for (const HardFloor floor : allHardFloors()) {
        for (const Route &route : routes) {
            ProposedAction action = sameConversationReply();
            action.provenance = route.provenance;
            // First contact and cold outreach come from the endpoint's history; the others are flagged.
            if (floor == HardFloor::FirstContact)
                action.endpointHasPriorExchange = false;
            else if (floor == HardFloor::ColdOutreach)
                action.endpointHasMessagedUs = false;
            else
                action.flaggedFloors = {floor};
            const Decision decision = Policy::decide(action, ladder(route.levels));
            const QString label = toWord(floor) + " / " + route.name;
            EXPECT_EQ(decision.outcome, Decision::Outcome::RequireApproval) << qPrintable(label);
            // Asking is not enough: a batchable result would let a floor be approved along with
            // others, and a hold would suggest that the action goes out by itself.
            EXPECT_FALSE(decision.batchable) << qPrintable(label);
            EXPECT_FALSE(decision.holdForUndo) << qPrintable(label);
            // ASSERT ends the test here if there are no reasons, because `first()` on an empty
            // list is not allowed.
            ASSERT_FALSE(decision.reasons.isEmpty()) << qPrintable(label);
            EXPECT_EQ(decision.reasons.first(), reason(floor)) << qPrintable(label);
        }
        // A flagged floor counts for first contact and cold outreach too.
        ProposedAction flagged = sameConversationReply();
        // The endpoint's history stays good here, so the flag alone has to bring up the floor even
        // though the reply is at `Auto` with a valid hold.
        flagged.flaggedFloors = {floor};
        EXPECT_EQ(Policy::decide(flagged, ladder({{"tenant", TrustLevel::Auto, Duration::seconds(120)}})).outcome,
                  Decision::Outcome::RequireApproval);
    }
}

} // namespace
} // namespace PolicyTestsFile
