// The task sleeper on the boot-time clock, and cancellation tokens.
#include "ConnectorTestSupport.hpp"

#include "ConnectorKit/Runtime/Services.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QTimer>

namespace ServicesTestsFile {
namespace {

using namespace ConnectorKit;
using CorvickTest::runTask;

TEST(TaskSleeper, WakesAfterItsTime)
{
    TaskSleeper sleeper;
    EXPECT_NO_THROW(runTask(sleeper.sleep(0.02, {})));
    EXPECT_NO_THROW(runTask(sleeper.sleep(0, {})));
}

TEST(TaskSleeper, CancellationEndsTheWaitAtOnce)
{
    TaskSleeper sleeper;
    CancelSource source;
    QTimer::singleShot(0, [&] { source.cancel(); });
    // The watchdog (far below the hour asked for) fails the test if the wait is not cut short.
    EXPECT_THROW(runTask(sleeper.sleep(3600, source.token()), std::chrono::seconds(20)), Cancelled);
    // An already cancelled token fails before waiting at all.
    EXPECT_THROW(runTask(sleeper.sleep(3600, source.token()), std::chrono::seconds(20)), Cancelled);
}

TEST(CancelSource, ChildFollowsParent)
{
    CancelSource parent;
    CancelSource child(parent.token());
    EXPECT_FALSE(child.isCancelled());
    parent.cancel();
    EXPECT_TRUE(child.isCancelled());
    CancelSource late(parent.token());
    EXPECT_TRUE(late.isCancelled());
    CancelToken never;
    EXPECT_FALSE(never.isCancelled());
    EXPECT_NO_THROW(never.throwIfCancelled());
}

} // namespace
} // namespace ServicesTestsFile
