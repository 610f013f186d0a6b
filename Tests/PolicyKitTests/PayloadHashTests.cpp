// Payload hashes, approval bindings, approver checks and idempotency keys.
#include "PolicyKit/Approval.hpp"
#include "PolicyKit/Idempotency.hpp"
#include "PolicyKit/PayloadHash.hpp"
#include "PolicyKit/Vocabulary.hpp"

#include "PolicyTestSupport.hpp"
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace PayloadHashTestsFile {
namespace {

using namespace PolicyKit;

// Builds a moment on one fixed day in UTC, so expiry checks depend on neither the clock nor the
// machine's time zone.
QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, 5), QTime(hour, minute, second), QTimeZone::utc());
}

TEST(PayloadHash, PinnedTexts)
{
    // Expected hashes were computed outside this code base over the canonical text in the comment.
    struct Case
    {
        QJsonValue payload;
        QString hash;
    };
    // A changed hash here means that the canonical text changed, and hashes already stored for the
    // same payload would then stop matching. -3.0 has to be written as -3 for the second hash to
    // come out.
    const Case cases[] = {
        // {"a":1,"b":"x/y"}: keys sorted whatever the input order, "/" left unescaped.
        {QJsonObject{{"b", "x/y"}, {"a", 1}},
         "sha256:3263e165c7fa288b8955ad229332b39a55661e8a1d1a47493cdf26f04c517f36"},
        // {"z":[true,null,-3,2.5],"é":"ü"}: keys in UTF-8 byte order, raw UTF-8, integers without ".0".
        {QJsonObject{{"z", QJsonArray{true, QJsonValue(), -3.0, 2.5}},
                     {QString::fromUtf8("é"), QString::fromUtf8("ü")}},
         "sha256:f6653aba54f658d6144834d3cb5d509aa62d7481f9c763c5fea0f1c16a013dbb"},
        {QJsonObject{}, "sha256:44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PayloadHash::of(c.payload), c.hash);
        // "sha256:" takes 7 characters and the digest 64 hex digits, 71 together.
        EXPECT_EQ(c.hash.size(), 71);
    }
}

TEST(PayloadHash, ChangesWithAnyCharacterAndWithANullMember)
{
    // `edited` differs from this object in one digit. `withNull` gains a member that is null,
    // which the writer puts out as "subject":null, so a null member and an absent one must not
    // share a hash.
    const QJsonObject base{{"body", "See you at 5"}, {"to", "+15550100"}};
    QJsonObject edited = base;
    edited.insert("body", "See you at 6");
    QJsonObject withNull = base;
    withNull.insert("subject", QJsonValue());
    EXPECT_NE(PayloadHash::of(base), PayloadHash::of(edited));
    EXPECT_NE(PayloadHash::of(base), PayloadHash::of(withNull));
    // The writer's refusal of NaN has to pass through the hash function; no hash may be given for
    // a payload without a canonical text.
    EXPECT_THROW((void)PayloadHash::of(QJsonArray{std::nan("")}), Json::EncodingError);
}

TEST(PayloadHash, DatesAreSecondsSinceTwoThousandOne)
{
    EXPECT_EQ(PayloadHash::date(QDateTime(QDate(2001, 1, 1), QTime(0, 1), QTimeZone::utc())).toInteger(), 60);
    // Moments before the epoch are negative and milliseconds are kept: 23:59:59.500 on the day
    // before is half a second short of zero, hence -0.5.
    EXPECT_DOUBLE_EQ(
        PayloadHash::date(QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 500), QTimeZone::utc())).toDouble(), -0.5);
}

TEST(ApprovalValidate, ReportsEachProblemInOrder)
{
    // The last field is the expiry; without one the approval does not lapse, whatever time is
    // passed in.
    const ApprovalBinding binding{"S1", 2, 7, "sha256:a", std::nullopt};
    EXPECT_TRUE(Approval::validate(binding, {"S1", 2, 7, "sha256:a"}, at(9, 0)).holds());

    using P = ApprovalCheck::Problem;
    const ApprovalBinding expiring{"S1", 2, 7, "sha256:a", at(9, 0)};
    // All four compared fields differ and the expiry equals the current time, so this one call has
    // to collect five problems instead of stopping at the first. The order of the list is part of
    // the expectation.
    const ApprovalCheck all = Approval::validate(expiring, {"S2", 3, 8, "sha256:b"}, at(9, 0));
    EXPECT_EQ(all.problems,
              (QList<P>{P::DraftChanged, P::RevisionChanged, P::ConversationMoved, P::Edited, P::Expired}));

    // Each problem on its own.
    EXPECT_EQ(Approval::validate(binding, {"S1", 3, 7, "sha256:a"}, at(9, 0)).problems, QList<P>{P::RevisionChanged});
    // Only the third field differs, 8 against the 7 that was approved. An approval is thus lost
    // when the conversation moves on, even though draft, revision and hash still match.
    EXPECT_EQ(Approval::validate(binding, {"S1", 2, 8, "sha256:a"}, at(9, 0)).problems, QList<P>{P::ConversationMoved});
    EXPECT_EQ(Approval::validate(binding, {"S1", 2, 7, "sha256:b"}, at(9, 0)).problems, QList<P>{P::Edited});
    // Expiry one second later still holds; exactly now has lapsed.
    EXPECT_TRUE(Approval::validate({"S1", 2, 7, "sha256:a", at(9, 0, 1)}, {"S1", 2, 7, "sha256:a"}, at(9, 0)).holds());
    EXPECT_EQ(toWord(P::ConversationMoved), "conversationMoved");
}

TEST(ApprovalAssertCanApprove, ChecksExpiryThenAssignmentThenSelfApproval)
{
    using R = Approval::Risk;
    struct Case
    {
        const char *name;
        QString caller, assigned, requestedBy;
        R risk;
        // `allowSelf` lets the requester approve their own action; `criticalDistinct` takes that
        // back for critical risk only.
        bool requireAssigned, allowSelf, criticalDistinct;
        std::optional<QDateTime> expiresAt;
        // Expected error code; nullopt means the approval goes through.
        std::optional<QString> failure;
    };
    // The current time is 9:00 in each case, so an expiry of 9:00 has lapsed and one of 9:00:01
    // has not. That single second turns the answer for "cy" from expired into not assigned, which
    // shows that expiry is checked first. The last three cases give the same person permission for
    // self-approval: high risk passes, critical risk is refused, and critical risk passes again
    // once `criticalDistinct` is off.
    const Case cases[] = {
        {"plain approval", "ana", "ana", "bo", R::Low, true, false, false, std::nullopt, std::nullopt},
        {"expired beats wrong approver", "cy", "ana", "bo", R::Low, true, false, false, at(9, 0), "approval_expired"},
        {"not assigned", "cy", "ana", "bo", R::Low, true, false, false, at(9, 0, 1), "approval_not_assigned"},
        {"assignment not required", "cy", "ana", "bo", R::Low, false, false, false, std::nullopt, std::nullopt},
        {"self approval refused", "bo", "bo", "bo", R::Low, true, false, false, std::nullopt,
         "self_approval_forbidden"},
        {"self approval allowed", "bo", "bo", "bo", R::High, true, true, true, std::nullopt, std::nullopt},
        {"critical needs someone else", "bo", "bo", "bo", R::Critical, true, true, true, std::nullopt,
         "self_approval_forbidden"},
        {"critical without that rule", "bo", "bo", "bo", R::Critical, true, true, false, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(policyFailure([&] {
                      Approval::assertCanApprove(c.caller, c.assigned, c.requestedBy, c.risk, c.requireAssigned,
                                                 c.allowSelf, c.criticalDistinct, c.expiresAt, at(9, 0));
                  }),
                  c.failure)
            << c.name;
    }
}

TEST(ApprovalResolveAssignedApprover, PrefersTheTaskThenTheDefault)
{
    EXPECT_EQ(Approval::resolveAssignedApprover(QString("ana"), QString("bo")), "ana");
    EXPECT_EQ(Approval::resolveAssignedApprover(QString(""), QString("bo")), "bo");
    // The name is not trimmed: a single blank counts as an approver here, whereas `IdempotencyKey`
    // refuses a part made of blanks.
    EXPECT_EQ(Approval::resolveAssignedApprover(std::nullopt, QString(" ")), " ");
    EXPECT_EQ(policyFailure([] { (void)Approval::resolveAssignedApprover(std::nullopt, std::nullopt); }),
              "approval_policy_missing_approver");
    EXPECT_EQ(policyFailure([] { (void)Approval::resolveAssignedApprover(QString(""), QString("")); }),
              "approval_policy_missing_approver");
}

TEST(ApprovalPayloadUnchanged, ComparesTheHashOfThePayload)
{
    const QJsonObject payload{{"body", "hi"}};
    // Approval stores only this hash. The check hashes the payload it is given and compares the
    // two texts, so an equal object built anew passes and one extra "!" fails.
    const QString hash = PayloadHash::of(payload);
    EXPECT_NO_THROW(Approval::assertApprovedPayloadUnchanged(hash, QJsonObject{{"body", "hi"}}));
    EXPECT_EQ(policyFailure([&] {
                  Approval::assertApprovedPayloadUnchanged(hash, QJsonObject{{"body", "hi!"}});
              }),
              "approval_payload_changed");
}

TEST(IdempotencyKey, TextFormAndChecks)
{
    struct Case
    {
        QString loopID, stepID;
        qint64 revision;
        // Expected key text, or nullopt where the constructor must throw.
        std::optional<QString> text;
        std::optional<QString> failure;
    };
    // Each part is preceded by its length, which keeps ids containing ":" apart: "a:b" with "c"
    // gives 3:a:b:1:c, while "a" with "b:c" would give 1:a:3:b:c. The "%2" and "%1" ids must
    // appear literally, so placeholder-like text in one part may not be filled in with another.
    // When several parts are bad, the loop is reported before the step and the step before the
    // revision: "L" with a tab and -1 fails on the step.
    const Case cases[] = {
        {"L1", "S-7", 2, "2:L1:3:S-7:r2", std::nullopt},
        {"a:b", "c", 0, "3:a:b:1:c:r0", std::nullopt},
        // Length prefixes count UTF-8 bytes: "é" is two bytes.
        {QString::fromUtf8("é"), "S", 1, QString::fromUtf8("2:é:1:S:r1"), std::nullopt},
        // Surrounding blanks are kept, so the key differs from the trimmed one.
        {" L1", "S-7", 2, "3: L1:3:S-7:r2", std::nullopt},
        {"%2", "%1", 3, "2:%2:2:%1:r3", std::nullopt},
        {" ", "S", 0, std::nullopt, "idempotency_loop_required"},
        {"\n\u2003", "S", 0, std::nullopt, "idempotency_loop_required"},
        {"", "", -1, std::nullopt, "idempotency_loop_required"},
        {"L", "\t", -1, std::nullopt, "idempotency_step_required"},
        {"L", "S", -1, std::nullopt, "idempotency_revision_invalid"},
    };
    for (const Case &c : cases) {
        std::optional<QString> text;
        // The assignment is skipped when the constructor throws, so `text` stays nullopt and each
        // case checks both the key and the error code.
        const auto failure = policyFailure([&] { text = IdempotencyKey(c.loopID, c.stepID, c.revision).rawValue(); });
        EXPECT_EQ(text, c.text) << qPrintable(c.loopID);
        EXPECT_EQ(failure, c.failure) << qPrintable(c.loopID);
    }
    // Equality follows the untrimmed ids too, so a ledger treats these two as different work.
    EXPECT_NE(IdempotencyKey(" L1", "S", 0), IdempotencyKey("L1", "S", 0));
}

TEST(IdempotencyKey, JsonFormAppliesTheSameChecks)
{
    const IdempotencyKey key("L1", "S-7", 2);
    EXPECT_EQ(Json::write(key.toJson()), R"({"loopID":"L1","revision":2,"stepID":"S-7"})");
    // Reading back goes through the same checks as the constructor, so stored data cannot bring in
    // a key that the constructor would refuse.
    EXPECT_EQ(IdempotencyKey::fromJson(key.toJson()), key);
    EXPECT_EQ(policyFailure([] {
                  (void)IdempotencyKey::fromJson(QJsonObject{{"loopID", "L"}, {"stepID", " "}, {"revision", 0}});
              }),
              "idempotency_step_required");
    // A missing member is a decoding failure, unlike a member that is present but not acceptable,
    // which gives a policy code as above.
    EXPECT_THROW((void)IdempotencyKey::fromJson(QJsonObject{{"loopID", "L"}, {"stepID", "S"}}), Json::DecodingError);
}

TEST(InMemoryIdempotencyLedger, RefusesASecondClaim)
{
    InMemoryIdempotencyLedger ledger;
    const IdempotencyKey key("L1", "S1", 0);
    EXPECT_FALSE(ledger.contains(key));
    ledger.claim(key);
    // The key is built anew, so the ledger must recognise a claim by value and not by object.
    EXPECT_EQ(policyFailure([&] { ledger.claim(IdempotencyKey("L1", "S1", 0)); }), "idempotent_replay");
    EXPECT_TRUE(ledger.contains(key));
    // The refused claim left the ledger as it was, with one entry.
    EXPECT_EQ(ledger.claimed().size(), 1u);
    // The revision is part of the key, so a revised step can be claimed although revision 0 is
    // taken.
    EXPECT_NO_THROW(ledger.claim(IdempotencyKey("L1", "S1", 1)));
}

} // namespace
} // namespace PayloadHashTestsFile
