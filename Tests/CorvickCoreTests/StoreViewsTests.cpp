// The store's derived views: job lists and their orders, steps of a job, approval bindings and
// the ledger read counter.
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreViews.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace StoreViewsTestsFile {
namespace {

using namespace Corvick;

const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-03T16:05:09Z"), Qt::ISODate);

Loop job(const QString &id, Urgency urgency = Urgency::normal, qint64 inboundOffset = 0,
         Source source = Source::imessage)
{
    Loop loop;
    loop.id = id;
    loop.source = source;
    loop.urgency = urgency;
    loop.lastInboundAt = now.addSecs(inboundOffset);
    loop.createdAt = now.addDays(-1);
    loop.updatedAt = now.addDays(-1);
    return loop;
}

Step step(const QString &id, const QString &loopID, const QString &status = QStringLiteral("pending"),
          std::optional<qint64> createdOffset = std::nullopt, StepKind kind = StepKind::draft)
{
    Step step;
    step.id = id;
    step.loopID = loopID;
    step.status = status;
    step.kind = kind;
    if (createdOffset)
        step.createdAt = now.addSecs(*createdOffset);
    return step;
}

QStringList ids(const QList<Loop> &loops)
{
    QStringList result;
    for (const Loop &loop : loops)
        result.append(loop.id);
    return result;
}

class StoreViewsTest : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{now};
};

TEST_F(StoreViewsTest, OpenSnoozedAndDoneListsWithTheirOrders)
{
    Store store(path(), clock);
    Loop meetingLate = job("meetingLate", Urgency::normal, 500, Source::calendar);
    Loop meetingSoon = job("meetingSoon", Urgency::normal, 100, Source::calendar);
    Loop highNew = job("highNew", Urgency::high, -10);
    Loop highOld = job("highOld", Urgency::high, -500);
    Loop priorityOld = job("priorityOld", Urgency::priority, -9000);
    Loop tieA = job("tieA", Urgency::normal, -20);
    Loop tieB = job("tieB", Urgency::normal, -20);
    Loop notYetVisible = job("notYetVisible");
    notYetVisible.visibleFrom = now.addSecs(60);
    Loop snoozed = job("snoozed");
    snoozed.snoozedUntil = now.addSecs(1);
    Loop snoozeOver = job("snoozeOver", Urgency::normal, -30);
    snoozeOver.snoozedUntil = now;
    Loop hiddenSnoozed = job("hiddenSnoozed");
    hiddenSnoozed.visibleFrom = now.addSecs(60);
    hiddenSnoozed.snoozedUntil = now.addSecs(120);
    Loop doneOld = job("doneOld");
    doneOld.status = Loop::Status::done;
    doneOld.updatedAt = now.addDays(-2);
    Loop doneRecent = job("doneRecent");
    doneRecent.status = Loop::Status::done;
    doneRecent.updatedAt = now.addSecs(-60);
    store.setLoops({tieA, meetingLate, highOld, notYetVisible, tieB, snoozed, doneOld, priorityOld, snoozeOver,
                    meetingSoon, hiddenSnoozed, highNew, doneRecent});

    EXPECT_EQ(ids(StoreViews::openFlags(store)), (QStringList{"meetingSoon", "meetingLate", "priorityOld", "highNew",
                                                              "highOld", "tieA", "tieB", "snoozeOver"}));
    EXPECT_EQ(ids(StoreViews::snoozedFlags(store)), (QStringList{"snoozed", "hiddenSnoozed"}));
    EXPECT_EQ(ids(StoreViews::doneFlags(store)), (QStringList{"doneRecent", "doneOld"}));

    // The snooze ends with time alone.
    clock.advanceSeconds(1);
    EXPECT_TRUE(ids(StoreViews::openFlags(store)).contains("snoozed"));
    EXPECT_FALSE(ids(StoreViews::snoozedFlags(store)).contains("snoozed"));
}

TEST_F(StoreViewsTest, ResolvedTodayCountsFromLocalStartOfDay)
{
    // On 2026-09-06 Santiago's clocks skip from midnight to 01:00: the day starts at 01:00.
    const QTimeZone santiago("America/Santiago");
    ASSERT_TRUE(santiago.isValid());
    clock.set(QDateTime(QDate(2026, 9, 6), QTime(12, 0), santiago));
    Store store(path(), clock);
    const QDateTime startOfDay = QDate(2026, 9, 6).startOfDay(santiago);
    ASSERT_EQ(startOfDay.toTimeZone(santiago).time(), QTime(1, 0));
    Loop editedToday = job("editedToday");
    editedToday.status = Loop::Status::done;
    editedToday.updatedAt = startOfDay;
    Loop yesterday = job("yesterday");
    yesterday.status = Loop::Status::done;
    yesterday.updatedAt = startOfDay.addSecs(-1);
    Loop openToday = job("openToday");
    openToday.updatedAt = startOfDay.addSecs(60);
    store.setLoops({editedToday, yesterday, openToday});
    EXPECT_EQ(StoreViews::resolvedToday(store, santiago), 1);
    EXPECT_EQ(StoreViews::resolvedToday(store, QTimeZone("Asia/Tokyo")), 0); // already the next day there
}

TEST_F(StoreViewsTest, StepsOfAJobOldestFirstUndatedBeforeAll)
{
    Store store(path(), clock);
    Step orphan = step("orphan", "J1");
    orphan.loopID.reset();
    store.setSteps({step("late", "J1", "pending", 50), step("undatedA", "J1"), step("other", "J2", "pending", 0),
                    step("early", "J1", "pending", -50), orphan, step("undatedB", "J1"),
                    step("lateTwin", "J1", "pending", 50)});
    QStringList order;
    for (const Step &s : StoreViews::steps(store, QStringLiteral("J1")))
        order.append(s.id);
    EXPECT_EQ(order, (QStringList{"undatedA", "undatedB", "early", "late", "lateTwin"}));
    EXPECT_TRUE(StoreViews::steps(store, QStringLiteral("nobody")).isEmpty());
}

TEST_F(StoreViewsTest, NeedsApprovalLooksAtStepsOrTheOlderReply)
{
    Store store(path(), clock);
    Loop sentAndWaiting = job("sentAndWaiting");
    Loop failedDraft = job("failedDraft");
    Loop mailReply = job("mailReply", Urgency::normal, 0, Source::mail);
    mailReply.reply = QStringLiteral("Sure");
    Loop mailReplySent = mailReply;
    mailReplySent.id = QStringLiteral("mailReplySent");
    mailReplySent.sentAt = now;
    Loop slackReply = job("slackReply", Urgency::normal, 0, Source::slack);
    slackReply.reply = QStringLiteral("Sure");
    Loop snoozedDraft = job("snoozedDraft");
    snoozedDraft.snoozedUntil = now.addSecs(60);
    store.setLoops({sentAndWaiting, failedDraft, mailReply, mailReplySent, slackReply, snoozedDraft});
    store.setSteps({step("w", "sentAndWaiting", "pending", 0, StepKind::wait), step("s", "sentAndWaiting", "sent"),
                    step("f", "failedDraft", "failed"), step("p", "snoozedDraft", "pending")});
    EXPECT_EQ(ids(StoreViews::needsApproval(store)), (QStringList{"failedDraft", "mailReply"}));
    // From a list the reader holds: only its jobs, in its order.
    EXPECT_EQ(ids(StoreViews::needsApproval(store, {mailReply, slackReply, sentAndWaiting, failedDraft})),
              (QStringList{"mailReply", "failedDraft"}));
    EXPECT_EQ(StoreViews::needsApprovalAmong(store, {mailReply, slackReply, sentAndWaiting, failedDraft}),
              (QList<qsizetype>{0, 3}));
}

TEST_F(StoreViewsTest, ApprovalHashFollowsWhatIsSentOnly)
{
    Step base = step("S1", "J1");
    base.channel = Channel::text;
    base.to = QStringLiteral("+15550100100");
    base.destinations = QStringList{base.to};
    base.body = QStringLiteral("On my way");
    base.conversationVersion = 4;
    const Approval approval = StoreViews::approval(base);
    ASSERT_TRUE(approval.payloadHash);
    EXPECT_TRUE(approval.payloadHash->startsWith("sha256:"));
    EXPECT_EQ(approval.stepID, "S1");
    EXPECT_EQ(approval.revision, 1);
    EXPECT_EQ(approval.conversationVersion, 4);

    Step cosmetic = base;
    cosmetic.why = QStringLiteral("changed");
    cosmetic.title = QStringLiteral("changed");
    EXPECT_EQ(StoreViews::approval(cosmetic).payloadHash, approval.payloadHash);
    const std::function<void(Step &)> edits[] = {
        [](Step &s) { s.body += QStringLiteral("!"); }, [](Step &s) { s.to = QStringLiteral("+15550100101"); },
        [](Step &s) { s.channel = Channel::email; }, [](Step &s) { s.revision = 2; }};
    for (const auto &edit : edits) {
        Step changed = base;
        edit(changed);
        EXPECT_NE(StoreViews::approval(changed).payloadHash, approval.payloadHash);
    }
}

TEST_F(StoreViewsTest, ReadingAllMessagesCountsEachRead)
{
    Store store(path(), clock);
    const qint64 before = store.fullMessageReadCount();
    (void)StoreViews::messages(store);
    (void)StoreViews::messages(store);
    EXPECT_EQ(store.fullMessageReadCount(), before + 2);
}

} // namespace
} // namespace StoreViewsTestsFile
