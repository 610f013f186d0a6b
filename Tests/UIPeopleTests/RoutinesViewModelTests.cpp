// The Routines page over the gateway's small world with its recording sender: cards and their
// controls, where each failure shows, the seconds left and their timer, and batch approval (also
// when the page goes away mid-approval).
#include "Corvick/UI/Routines/RoutinesViewModel.hpp"

#include "CorvickCore/People/FeatureModel.hpp"
#include "GatewayRoutines.hpp"
#include "HeldSendTestSupport.hpp"

#include <QAbstractItemModelTester>
#include <QTest>
#include <QVariantMap>

namespace RoutinesViewModelTestsFile {
namespace {

using namespace Corvick;
using namespace Corvick::Routines;
using namespace HeldSendTest;

// The fixture owns what must outlive a page: a test can destroy a page, build another and still
// find the same features and approvals.
class RoutinesPage : public HeldSendFixture
{
public:
    std::unique_ptr<FeatureModel> features;
    // Each page gets a reference to this one object, so a batch started by one page shows as
    // running in the next.
    BatchApprovals approvals;

    std::unique_ptr<RoutinesViewModel> page()
    {
        // Built with the first page, after the test has filled the store, and then kept, so its
        // version number runs on from page to page.
        if (!features)
            features = std::make_unique<FeatureModel>(*store);
        RoutinesViewModel::Options options;
        options.zone = kNewYork;
        auto actions = std::make_shared<CorvickTest::GatewayRoutines>();
        // The gateway is looked up at each call, not when the page is built. The written return
        // type matters: without it the lambda would return a Gateway by value.
        actions->gateway = [this]() -> Gateway & { return *gateway; };
        actions->sender = sender;
        options.actions = actions;
        return std::make_unique<RoutinesViewModel>(*features, *store, approvals, options);
    }
    // Waiting runs the event loop, so queued work can complete meanwhile. It gives false after ten
    // seconds, and true at once for a group that never started, so true alone does not prove that
    // a batch ran.
    bool settled(const QString &group)
    {
        return QTest::qWaitFor([&] { return !approvals.running(group); }, 10000);
    }
};

// 90400 ms is 90.4 seconds and reads 90; 600 ms reads 0, where rounding would give 1. A release
// time already past also reads 0, not -5. The word stays "seconds" even for 1.
TEST(RoutinesSecondsLeft, TruncatedTowardZero)
{
    const QDateTime now(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC);
    const struct
    {
        qint64 msecs;
        const char *text;
    } cases[] = {{90400, "90 seconds left"},
                 {1000, "1 seconds left"},
                 {600, "0 seconds left"},
                 {0, "0 seconds left"},
                 {-5000, "0 seconds left"}};
    for (const auto &c : cases)
        EXPECT_EQ(RoutinesViewModel::secondsLeft(now.addMSecs(c.msecs), now), QString::fromUtf8(c.text)) << c.msecs;
}

TEST_F(RoutinesPage, CardsSplitByStateAndFailuresShowUnderTheCard)
{
    store->setRoutines({autoRoutine()});
    ASSERT_TRUE(store->save());
    auto vm = page();
    // The testers watch the models through every later change and abort on a broken model rule,
    // such as rows changing without the matching signals.
    QAbstractItemModelTester active(vm->active(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester proposed(vm->proposed(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester held(vm->heldSends(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(vm->active()->rowCount(), 1);
    // This reference is used only until the first refresh; the later checks fetch the row again,
    // since a refresh may replace the rows.
    const RoutineCard &r1 = vm->active()->rows().first();
    EXPECT_EQ(r1.id, "r1");
    EXPECT_FALSE(r1.proposed);
    EXPECT_EQ(r1.pauseLabel, "Pause");
    EXPECT_GT(vm->proposed()->rowCount(), 0); // the starters
    EXPECT_TRUE(vm->proposed()->rows().first().proposed);
    // Only a stored routine has a schedule to edit, so a starter's card gets no editor.
    ASSERT_TRUE(vm->editor(QStringLiteral("r1")));
    EXPECT_EQ(vm->editor(vm->proposed()->rows().first().id), nullptr);
    EXPECT_FALSE(vm->hasOffer());
    EXPECT_TRUE(vm->batchGroups().isEmpty());
    // Nothing is held, so there is no countdown to keep a timer running for.
    EXPECT_FALSE(vm->ticking());

    vm->active()->pause(QStringLiteral("r1"));
    vm->refresh();
    EXPECT_EQ(vm->active()->rows().first().state, "Paused");
    EXPECT_EQ(vm->active()->rows().first().pauseLabel, "Resume");

    // Read-only: "Remove routine" fails under the card; "Pause" then does nothing and the sentence stays.
    store->block(QStringLiteral("Another Corvick is using it."));
    // The failure shows without a refresh and must then survive one. It belongs to the card, so
    // the page's own error stays empty.
    vm->active()->remove(QStringLiteral("r1"));
    EXPECT_EQ(vm->active()->rows().first().error, "Store is read only");
    vm->active()->pause(QStringLiteral("r1"));
    vm->refresh();
    EXPECT_EQ(vm->active()->rows().first().error, "Store is read only");
    EXPECT_EQ(vm->error(), "");
}

TEST_F(RoutinesPage, HeldSendsCountDownWhileListed)
{
    governByAutoRoutine();
    HeldSend hold;
    hold.stepID = s1;
    hold.routineID = QStringLiteral("r1");
    hold.heldSince = clock.now();
    // The odd 400 ms show the truncation again: 90400 ms reads 90, and after 30 seconds 60400 ms
    // reads 60.
    hold.releaseAt = clock.now().addMSecs(90400);
    store->setHeldSends({hold});
    auto vm = page();
    QAbstractItemModelTester tester(vm->heldSends(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(vm->heldSends()->rowCount(), 1);
    EXPECT_EQ(vm->heldSends()->rows().first().secondsLeft, "90 seconds left");
    EXPECT_TRUE(vm->heldSends()->rows().first().label.startsWith("Running late · "));
    EXPECT_TRUE(vm->heldSends()->rows().first().undoEnabled);
    EXPECT_TRUE(vm->ticking());
    clock.advanceSeconds(30);
    // Moving the clock does not change the text by itself; the tick works it out anew.
    vm->tick();
    EXPECT_EQ(vm->heldSends()->rows().first().secondsLeft, "60 seconds left");

    // Once the release has begun it is too late to undo, so the button goes off while the row
    // stays.
    store->editHeldSends([](QList<HeldSend> &list) { list.first().state = HeldSend::State::releasing; });
    vm->refresh();
    EXPECT_FALSE(vm->heldSends()->rows().first().undoEnabled);

    // Back to holding, so that the undo below is allowed. It removes the only row, and the ticking
    // stops with it.
    store->editHeldSends([](QList<HeldSend> &list) { list.first().state = HeldSend::State::holding; });
    vm->undo(hold.id);
    vm->refresh();
    EXPECT_EQ(vm->heldSends()->rowCount(), 0);
    EXPECT_FALSE(vm->ticking());
}

TEST_F(RoutinesPage, BatchApprovalReportsTheFirstFailureAndRefusesASecondPress)
{
    plantBatches();
    auto vm = page();
    ASSERT_EQ(vm->groups().size(), 2);
    EXPECT_EQ(vm->batchGroups().at(0).toMap().value("line"), "1 replies · manual");
    EXPECT_EQ(vm->batchGroups().at(1).toMap().value("line"), "2 replies · Running late");
    const QVariantList steps = vm->batchGroups().at(1).toMap().value("steps").toList();
    EXPECT_TRUE(steps.first().toMap().value("from").toString().startsWith("From "));

    sender->mode = GatewayTest::RecordingSender::Mode::fail;
    sender->failure = SendAttempt::Outcome::failed;
    // The closed gate holds the sends back, so the group is still running while the checks below
    // look at it.
    GatewayTest::Gate gate;
    gate.start();
    sender->gate = &gate;
    vm->approveBatch(QStringLiteral("r1"));
    EXPECT_TRUE(approvals.running("r1"));
    vm->refresh();
    EXPECT_EQ(vm->batchGroups().at(1).toMap().value("approving"), true);
    vm->approveBatch(QStringLiteral("r1")); // refused while running
    gate.finish();
    ASSERT_TRUE(settled("r1"));
    // The gate is a local of this test, so the sender lets go of it before the next batch.
    sender->gate = nullptr;
    // Two sends for two replies: the first failure did not stop the second reply, and the refused
    // press added none.
    EXPECT_EQ(sender->sent.size(), 2);
    EXPECT_EQ(vm->error(), "The line did not answer.");

    sender->mode = GatewayTest::RecordingSender::Mode::accept;
    vm->approveBatch(QStringLiteral("manual"));
    ASSERT_TRUE(settled("manual"));
    // A batch that succeeds clears the sentence left by the earlier one, even though that was
    // another group's.
    EXPECT_EQ(vm->error(), "");
}

TEST_F(RoutinesPage, LeavingMidApprovalLetsTheSendsFinish)
{
    plantBatches();
    GatewayTest::Gate gate;
    gate.start();
    sender->gate = &gate;
    auto vm = page();
    vm->approveBatch(QStringLiteral("r1"));
    ASSERT_TRUE(approvals.running("r1"));
    // The page goes while its sends wait at the gate. The approvals live in the fixture, so the
    // batch carries on without it.
    vm.reset();
    // A page built again sees the group running.
    auto again = page();
    EXPECT_EQ(again->batchGroups().at(1).toMap().value("approving"), true);
    // No page is left when the gate opens, so the sends have to finish without any view-model.
    again.reset();
    // Read before the gate opens, so the difference covers the whole batch: the version rises by
    // one for both replies together, not once for each.
    const int before = features->version();
    gate.finish();
    ASSERT_TRUE(settled("r1"));
    EXPECT_EQ(sender->sent.size(), 2);
    EXPECT_EQ(features->version(), before + 1);
}

} // namespace
} // namespace RoutinesViewModelTestsFile
