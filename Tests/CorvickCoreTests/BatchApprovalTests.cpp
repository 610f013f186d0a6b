// Batch approval: batchable drafts grouped by routine, and a batch that sends only what the owner
// was shown.
#include "CorvickCore/Gateway/BatchApproval.hpp"

#include "HeldSendTestSupport.hpp"

namespace BatchApprovalTestsFile {
namespace {

using namespace Corvick;
using namespace HeldSendTest;

// Drafts planted in a held-send fixture are grouped for batch approval, and snapshots of those
// drafts are then approved together. A snapshot made by Shown::of goes through approve() to
// approveBatch, which gives one result per snapshot, and the fixture's sender records what really
// went out. The tests compare both sides, so a wrong send shows up even where the results look
// right. The store, gateway and sender are shared fixture state, so changes such as editStep or
// promote must come at the right moment: before or after the snapshot is taken decides what is
// tested.
class BatchApprovalTest : public HeldSendFixture
{
public:
    void SetUp() override
    {
        // The base set-up has to run first, because plantBatches builds on the fixture state it
        // prepares.
        HeldSendFixture::SetUp();
        plantBatches();
    }
    QList<BatchResult> approve(const QList<BatchApproval::Shown> &shown)
    {
        return CorvickTest::runTask(BatchApproval::approveBatch(gateway.get(), shown, sender));
    }
    static QStringList idsOf(const BatchGroup &group)
    {
        QStringList ids;
        for (const Step &step : group.steps)
            ids.append(step.id);
        return ids;
    }
};

TEST_F(BatchApprovalTest, BatchableDraftsAreGroupedByRoutineInStoreOrder)
{
    // Not drafts awaiting approval: never grouped.
    plantJob(*store, 4, QStringLiteral("+15550004444"));
    editStep([](Step &s) { s.status = QStringLiteral("sending"); }, QStringLiteral("S4"));
    plantJob(*store, 5, QStringLiteral("+15550005555"));
    editStep([](Step &s) { s.kind = StepKind::question; }, QStringLiteral("S5"));

    // S4 is already sending and S5 is a question, so both must be absent from the id lists below
    // while S1 to S3 remain.
    const QList<BatchGroup> groups = BatchApproval::batchGroups(*gateway);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups.at(0).id, QStringLiteral("manual"));
    EXPECT_EQ(idsOf(groups.at(0)), QStringList{QStringLiteral("S2")});
    EXPECT_EQ(groups.at(1).id, QStringLiteral("r1"));
    EXPECT_EQ(idsOf(groups.at(1)), (QStringList{QStringLiteral("S1"), QStringLiteral("S3")}));

    // A draft the policy would send on its own is not batchable.
    store->trustLadder().promote(
        PolicyKit::TrustKey(QStringLiteral("manual"), PolicyKit::ActionClass::Send, QStringLiteral("unknown")),
        QStringLiteral("0"), PolicyKit::TrustLevel::ApproveEach, std::nullopt);
    // Promoting the "manual" send key takes S2 out, and with it the whole manual group. Only r1 is
    // left, so an emptied group is dropped and not returned with no steps.
    EXPECT_EQ(BatchApproval::batchGroups(*gateway).size(), 1);
}

TEST_F(BatchApprovalTest, ABatchSendsWhatWasShownAndLeavesChangedDraftsForReview)
{
    QList<BatchApproval::Shown> shown;
    for (const BatchGroup &group : BatchApproval::batchGroups(*gateway))
        for (const Step &step : group.steps)
            shown.append(BatchApproval::Shown::of(step));
    ASSERT_EQ(shown.size(), 3);
    // S9 was never planted. Putting it at index 1, between real drafts, shows that an unknown id
    // gets its own error in its own position and does not stop the drafts after it.
    shown.insert(1, BatchApproval::Shown{QStringLiteral("S9"), 1, QStringLiteral("sha256:00")});

    // S3 changes after the owner saw it.
    editStep([](Step &s) { s.body = QStringLiteral("Running late after all"); }, QStringLiteral("S3"));
    const QList<BatchResult> results = approve(shown);
    EXPECT_EQ(results,
              (QList<BatchResult>{{QStringLiteral("S2"), std::nullopt},
                                  {QStringLiteral("S9"), QStringLiteral("Draft unavailable")},
                                  {QStringLiteral("S1"), std::nullopt},
                                  {QStringLiteral("S3"), QStringLiteral("This draft changed. Review it again.")}}));
    QStringList sent;
    // The sender's record is checked apart from the results: S2 then S1, in the order shown, with
    // nothing for S9 or S3.
    for (const SendRequest &request : sender->sent)
        sent.append(request.step.id);
    EXPECT_EQ(sent, (QStringList{QStringLiteral("S2"), QStringLiteral("S1")}));
    EXPECT_EQ(step(QStringLiteral("S3")).status, QStringLiteral("pending"));

    EXPECT_TRUE(approve({}).isEmpty());
}

TEST_F(BatchApprovalTest, AStepGivenTwiceOrNoLongerBatchableIsNotSentAgain)
{
    const BatchApproval::Shown s2 = BatchApproval::Shown::of(step(QStringLiteral("S2")));
    // The same snapshot is passed twice in one batch. The first sends and the second must carry an
    // error, so the check has to see the effect of the first send within the same call.
    const QList<BatchResult> twice = approve({s2, s2});
    ASSERT_EQ(twice.size(), 2);
    EXPECT_FALSE(twice.at(0).error);
    EXPECT_TRUE(twice.at(1).error);
    EXPECT_EQ(sender->sent.size(), 1);

    const BatchApproval::Shown s1 = BatchApproval::Shown::of(step());
    // The promotion comes after the snapshot, so the content still matches what was shown.
    // Eligibility is therefore tested at approval time as well as at grouping time, and the
    // sender's count stays at the 1 left by S2.
    store->trustLadder().promote(
        PolicyKit::TrustKey(QStringLiteral("r1"), PolicyKit::ActionClass::Send, QStringLiteral("unknown")),
        QStringLiteral("v1"), PolicyKit::TrustLevel::ApproveEach, std::nullopt);
    EXPECT_EQ(approve({s1}),
              (QList<BatchResult>{{QStringLiteral("S1"), QStringLiteral("This draft needs individual review")}}));
    EXPECT_EQ(sender->sent.size(), 1);
}

} // namespace
} // namespace BatchApprovalTestsFile
