// The trust ladder: streaks and offers, versions, promotion, the lowest record across classes and
// the stored form with exact undo holds.
#include "PolicyKit/Json.hpp"
#include "PolicyKit/TrustLadder.hpp"

#include "PolicyTestSupport.hpp"

#include <gtest/gtest.h>

namespace TrustLadderTestsFile {
namespace {

using namespace PolicyKit;

// Trust is kept per routine, action class and recipient class. The first two keys differ just in
// recipient class and so share routine r1 and its version; the third differs from the first just
// in routine.
const TrustKey tenantSend("r1", ActionClass::Send, RecipientClass("tenant"));
const TrustKey vendorSend("r1", ActionClass::Send, RecipientClass("vendor"));
const TrustKey otherRoutine("r2", ActionClass::Send, RecipientClass("tenant"));

// The id matches the r1 keys above, so the ladder compares this version with the one its records
// were earned under. The recipient classes stay empty because resolved() takes them as an
// argument.
Routine routineAt(const QString &version)
{
    return Routine("r1", version, "", RoutineTrigger{}, std::nullopt, {}, {ActionClass::Send}, {},
                   Routine::Status::Active, {});
}

// Approvals answered true, by their 1-based position.
QList<int> offersAmong(TrustLadder &ladder, const QList<bool> &edits, const TrustKey &key = tenantSend)
{
    // Positions count from the start of this call, not from the ladder's streak, so a second call
    // on the same ladder begins again at 1.
    QList<int> offers;
    for (int i = 0; i < edits.size(); ++i) {
        // A true entry marks the approval as edited, which breaks the clean streak. The version is
        // fixed at v1, so tests of another version call recordApproval themselves.
        if (ladder.recordApproval(key, "v1", edits[i]))
            offers.append(i + 1);
    }
    return offers;
}

QList<bool> clean(int count)
{
    // The parentheses matter: they select the count-and-value constructor, while braces would
    // select the one taking a list of elements.
    return QList<bool>(count, false);
}

// Values below one are raised to one, by the constructor and when reading stored text alike, so no
// ladder works with a threshold of zero.
TEST(TrustLadder, ThresholdIsAtLeastOne)
{
    EXPECT_EQ(TrustLadder(0).promotionThreshold(), 1);
    EXPECT_EQ(TrustLadder(-5).promotionThreshold(), 1);
    EXPECT_EQ(TrustLadder(10).promotionThreshold(), 10);
    EXPECT_EQ(
        TrustLadder::fromJsonText(R"({"promotionThreshold":0,"records":[],"routineVersions":{}})").promotionThreshold(),
        1);
}

TEST(TrustLadder, OffersAPromotionOncePerKeyAtTheThreshold)
{
    TrustLadder ladder(10);
    // The eleventh approval still lengthens the streak but brings no second offer, because the key
    // is already in offered().
    EXPECT_EQ(offersAmong(ladder, clean(11)), QList<int>{10});
    EXPECT_TRUE(ladder.offered().contains(tenantSend));
    EXPECT_EQ(ladder.record(tenantSend, "v1").cleanStreak(), 11);

    // An edit in the middle restarts the count: the offer comes with the twentieth approval.
    TrustLadder edited(10);
    // Nine clean approvals, an edit at position 10, then ten clean ones at positions 11 to 20: the
    // streak reaches ten again at 20.
    EXPECT_EQ(offersAmong(edited, clean(9) + QList<bool>{true} + clean(10)), QList<int>{20});

    TrustLadder rejected(10);
    EXPECT_TRUE(offersAmong(rejected, clean(9)).isEmpty());
    rejected.recordRejection(tenantSend, "v1");
    EXPECT_EQ(rejected.record(tenantSend, "v1").cleanStreak(), 0);
    // A rejection also sets the streak back to zero, so the nine earlier approvals do not help and
    // ten new ones are needed.
    EXPECT_EQ(offersAmong(rejected, clean(10)), QList<int>{10});

    // A key never offered gets its offer at the next clean approval past the threshold.
    TrustLadder late(2);
    EXPECT_EQ(offersAmong(late, clean(2)), QList<int>{2});
    // The streak belongs to v1, so it earns nothing for v2. Under v1 the key stays eligible
    // although its offer was already made: eligibility looks at the record, not at offered().
    EXPECT_FALSE(late.isEligibleForPromotion(tenantSend, "v2"));
    EXPECT_TRUE(late.isEligibleForPromotion(tenantSend, "v1"));
}

TEST(TrustLadder, ANewRoutineVersionDropsEarnedTrust)
{
    TrustLadder ladder(3);
    EXPECT_EQ(offersAmong(ladder, clean(3)), QList<int>{3});
    (void)offersAmong(ladder, clean(2), otherRoutine);
    // Gives a second key of r1 something to lose, to show below that a version change clears the
    // whole routine and not just the key being approved.
    ladder.promote(vendorSend, "v1", TrustLevel::Batch, std::nullopt);

    // Until the routine is next changed, an old-version record reads as fresh.
    EXPECT_EQ(ladder.record(tenantSend, "v2"), TrustRecord("v2"));
    // The version comes from the routine passed in, so the Batch record earned under v1 does not
    // count for v2.
    EXPECT_EQ(ladder.resolved(routineAt("v2"), ActionClass::Send, {RecipientClass("vendor")}).level(),
              TrustLevel::ApproveEach);

    // This call moves r1 to v2. It drops the routine's old records and offers first and then
    // counts the approval, so the new streak is 1 and not 4.
    EXPECT_FALSE(ladder.recordApproval(tenantSend, "v2", false));
    EXPECT_EQ(ladder.record(tenantSend, "v2").cleanStreak(), 1);
    EXPECT_EQ(ladder.record(tenantSend, "v2").level(), TrustLevel::ApproveEach);
    EXPECT_FALSE(ladder.offered().contains(tenantSend));
    EXPECT_FALSE(ladder.records().contains(vendorSend));
    EXPECT_EQ(ladder.routineVersions().value("r1"), "v2");
    // The other routine keeps its trust.
    EXPECT_EQ(ladder.record(otherRoutine, "v1").cleanStreak(), 2);
}

TEST(TrustLadder, PromotionNeedsAPositiveHoldForAuto)
{
    TrustLadder ladder(10);
    (void)offersAmong(ladder, clean(4));
    // Copied with a streak of four in place, so the comparison after the two refusals shows that a
    // failed promotion changes nothing.
    const TrustLadder before = ladder;
    EXPECT_EQ(policyFailure([&] { ladder.promote(tenantSend, "v1", TrustLevel::Auto, std::nullopt); }),
              "trust_hold_required");
    // A default-constructed duration is refused in the same way as a missing one.
    EXPECT_EQ(policyFailure([&] { ladder.promote(tenantSend, "v1", TrustLevel::Auto, Duration{}); }),
              "trust_hold_required");
    EXPECT_EQ(ladder, before);

    // The 60 seconds passed here are not kept, since a Batch record has no undo hold. The
    // promotion also sets the streak of four back to zero, so trust for a further step has to be
    // earned anew.
    ladder.promote(tenantSend, "v1", TrustLevel::Batch, Duration::seconds(60));
    EXPECT_EQ(ladder.record(tenantSend, "v1").level(), TrustLevel::Batch);
    EXPECT_EQ(ladder.record(tenantSend, "v1").holdForUndo(), std::nullopt);
    EXPECT_EQ(ladder.record(tenantSend, "v1").cleanStreak(), 0);

    ladder.promote(tenantSend, "v1", TrustLevel::Auto, Duration::seconds(120));
    EXPECT_EQ(ladder.record(tenantSend, "v1").holdForUndo(), Duration::seconds(120));
    // An auto record is never offered again.
    EXPECT_TRUE(offersAmong(ladder, clean(12)).isEmpty());
    // Promotion lowers as well as raises.
    ladder.promote(tenantSend, "v1", TrustLevel::Draft, std::nullopt);
    EXPECT_EQ(ladder.record(tenantSend, "v1").level(), TrustLevel::Draft);
}

TEST(TrustLadder, ResolvedIsTheLowestRecordAcrossClasses)
{
    TrustLadder ladder(10);
    const Routine routine = routineAt("v1");
    const QList<RecipientClass> both{RecipientClass("tenant"), RecipientClass("vendor")};
    // With no recipient classes there is no record to compare, and the result is a fresh record at
    // the routine's version.
    EXPECT_EQ(ladder.resolved(routine, ActionClass::Send, {}), TrustRecord("v1"));

    ladder.promote(tenantSend, "v1", TrustLevel::Auto, Duration::seconds(120));
    ladder.promote(vendorSend, "v1", TrustLevel::Batch, std::nullopt);
    // Batch is below Auto, so one less trusted recipient holds back an action that goes to both.
    EXPECT_EQ(ladder.resolved(routine, ActionClass::Send, both), ladder.record(vendorSend, "v1"));

    ladder.promote(vendorSend, "v1", TrustLevel::Auto, Duration::seconds(300));
    // Both records are Auto with holds of 120 and 300 seconds. The tenant comes first, yet the
    // result carries 300, so the order of the classes does not shorten the undo time.
    const TrustRecord autoBoth = ladder.resolved(routine, ActionClass::Send, both);
    EXPECT_EQ(autoBoth.level(), TrustLevel::Auto);
    EXPECT_EQ(autoBoth.holdForUndo(), Duration::seconds(300));

    // Equal lowest levels: the first class's record, with its own streak.
    ladder.promote(tenantSend, "v1", TrustLevel::Batch, std::nullopt);
    ladder.promote(vendorSend, "v1", TrustLevel::Batch, std::nullopt);
    (void)offersAmong(ladder, clean(3), vendorSend);
    EXPECT_EQ(ladder.resolved(routine, ActionClass::Send, both).cleanStreak(), 0);
    // The same two records with the classes swapped: the vendor now comes first and its streak of
    // 3 is returned.
    EXPECT_EQ(
        ladder.resolved(routine, ActionClass::Send, {RecipientClass("vendor"), RecipientClass("tenant")}).cleanStreak(),
        3);
    // Another action class has earned nothing.
    EXPECT_EQ(ladder.level(routine, ActionClass::Write, both), TrustLevel::ApproveEach);
}

TEST(TrustLadder, RemoveRoutineLeavesOthersAlone)
{
    // With a threshold of one, a single clean approval already brings an offer, so both routines
    // hold a record, a version and an offer before the removal.
    TrustLadder ladder(1);
    (void)offersAmong(ladder, clean(1));
    (void)offersAmong(ladder, clean(1), otherRoutine);
    ladder.removeRoutine("r1");
    EXPECT_FALSE(ladder.records().contains(tenantSend));
    EXPECT_FALSE(ladder.routineVersions().contains("r1"));
    EXPECT_TRUE(ladder.offered().contains(otherRoutine));
    EXPECT_EQ(ladder.record(otherRoutine, "v1").cleanStreak(), 1);
}

TEST(TrustLadderJson, RoundTripsWithExactHoldsAndSortedPairs)
{
    TrustLadder ladder(3);
    (void)offersAmong(ladder, clean(3), vendorSend);
    ladder.promote(tenantSend, "v1", TrustLevel::Auto, Duration::seconds(120));
    // Promoting records the version as well, so r2 appears in routineVersions without any
    // approval. The slash in w/1 is there for the escaping check below.
    ladder.promote(otherRoutine, "w/1", TrustLevel::Batch, std::nullopt);

    const QByteArray text = ladder.toJsonText();
    // Records are a flat array in which each key is followed by its record, sorted by recipient
    // class before routine. The hold is the high and low 64-bit halves of a count of attoseconds:
    // 6 * 2^64 + 9319535557742690304 is 120 * 10^18. That low half exceeds the signed 64-bit
    // range, so it must be handled as unsigned.
    EXPECT_EQ(text, R"({"offered":[{"actionClass":"send","recipientClass":{"name":"vendor"},"routineID":"r1"}],)"
                    R"("promotionThreshold":3,"records":[)"
                    R"({"actionClass":"send","recipientClass":{"name":"tenant"},"routineID":"r1"},)"
                    R"({"cleanStreak":0,"holdForUndo":[6,9319535557742690304],"level":3,"routineVersion":"v1"},)"
                    R"({"actionClass":"send","recipientClass":{"name":"tenant"},"routineID":"r2"},)"
                    R"({"cleanStreak":0,"level":2,"routineVersion":"w/1"},)"
                    R"({"actionClass":"send","recipientClass":{"name":"vendor"},"routineID":"r1"},)"
                    R"({"cleanStreak":3,"level":1,"routineVersion":"v1"}],)"
                    R"("routineVersions":{"r1":"v1","r2":"w/1"}})");
    EXPECT_EQ(TrustLadder::fromJsonText(text), ladder);
    // Escaping changes the written bytes but not the meaning, so both forms read back to the same
    // ladder.
    EXPECT_TRUE(ladder.toJsonText(Json::Slash::Escaped).contains(R"("w\/1")"));
    EXPECT_EQ(TrustLadder::fromJsonText(ladder.toJsonText(Json::Slash::Escaped)), ladder);
}

TEST(TrustLadderJson, ReadsPairsInAnyOrderAndRejectsBrokenRecords)
{
    // Neither the member order nor the order of the pairs matters when reading, as long as each
    // record directly follows its key. Here the vendor pair precedes the tenant pair.
    const QByteArray reordered =
        R"({"promotionThreshold":10,"routineVersions":{"r1":"v1"},"records":[)"
        R"({"routineID":"r1","actionClass":"send","recipientClass":{"name":"vendor"}},{"level":2,"routineVersion":"v1","cleanStreak":4},)"
        R"({"routineID":"r1","actionClass":"send","recipientClass":{"name":"tenant"}},{"level":3,"routineVersion":"v1","cleanStreak":0,"holdForUndo":[16,4852094820647174144]}]})";
    const TrustLadder ladder = TrustLadder::fromJsonText(reordered);
    // A missing offered member reads as no offers, unlike a missing records or promotionThreshold,
    // which is an error below.
    EXPECT_TRUE(ladder.offered().empty());
    // The same arithmetic as for 120 seconds: 16 * 2^64 + 4852094820647174144 is 300 * 10^18.
    EXPECT_EQ(ladder.record(tenantSend, "v1").holdForUndo(), Duration::seconds(300));
    EXPECT_EQ(ladder.record(vendorSend, "v1").cleanStreak(), 4);

    // In order: a key without its record, no records, no threshold, a version that is not a
    // string, a level beyond the highest (3), and an unknown action word. Each makes the whole
    // text fail, so no partly read ladder is returned.
    const QByteArray broken[] = {
        R"({"promotionThreshold":10,"routineVersions":{},"records":[{"routineID":"r1","actionClass":"send","recipientClass":{"name":"t"}}]})",
        R"({"promotionThreshold":10,"routineVersions":{}})",
        R"({"records":[],"routineVersions":{}})",
        R"({"promotionThreshold":10,"records":[],"routineVersions":{"r1":1}})",
        R"({"promotionThreshold":10,"routineVersions":{},"records":[{"routineID":"r1","actionClass":"send","recipientClass":{"name":"t"}},{"level":4,"routineVersion":"v","cleanStreak":0}]})",
        R"({"promotionThreshold":10,"routineVersions":{},"records":[{"routineID":"r1","actionClass":"mail","recipientClass":{"name":"t"}},{"level":1,"routineVersion":"v","cleanStreak":0}]})",
    };
    for (const QByteArray &text : broken)
        EXPECT_THROW((void)TrustLadder::fromJsonText(text), Json::DecodingError) << text.constData();
}

} // namespace
} // namespace TrustLadderTestsFile
