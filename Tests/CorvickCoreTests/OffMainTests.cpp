// offMain runs work on the pool, keeps the main loop turning and carries exceptions back.
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/OffMain.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>

namespace OffMainTestsFile {
namespace {

using namespace Corvick;

// Both flags point at locals of the calling test, so the test has to outlast the task. It does,
// since it waits in runTask for the result.
QCoro::Task<int> workOnPool(QThread *mainThread, bool *ranElsewhere, bool *resumedOnMain)
{
    const int value = co_await offMain([mainThread, ranElsewhere] {
        *ranElsewhere = QThread::currentThread() != mainThread;
        return 41;
    });
    *resumedOnMain = QThread::currentThread() == mainThread;
    // The pool's 41 becomes 42, so the test's 42 needs both the value handed back and the code
    // after the await.
    co_return value + 1;
}

QCoro::Task<int> failOnPool()
{
    // The body only throws, so without the written return type the lambda would return void and
    // there would be no int to await.
    const int value = co_await offMain([]() -> int { throw CorvickError(QStringLiteral("Draft not found.")); });
    co_return value;
}

// The work waits until the main loop has turned, proving the main thread was not blocked.
QCoro::Task<void> waitForMainLoop(std::binary_semaphore *turned)
{
    co_await offMain([turned] { turned->acquire(); });
}

TEST(OffMain, RunsOnThePoolAndResumesOnMain)
{
    bool ranElsewhere = false;
    bool resumedOnMain = false;
    EXPECT_EQ(CorvickTest::runTask(workOnPool(QThread::currentThread(), &ranElsewhere, &resumedOnMain)), 42);
    EXPECT_TRUE(ranElsewhere);
    EXPECT_TRUE(resumedOnMain);
}

TEST(OffMain, RethrowsTheOriginalException)
{
    try {
        (void)CorvickTest::runTask(failOnPool());
        FAIL() << "expected CorvickError";
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Draft not found."));
    }
}

TEST(OffMain, MainLoopKeepsTurningDuringTheAwait)
{
    std::binary_semaphore turned(0);
    // A zero timer fires only once this thread's event loop runs. Were the thread blocked, the
    // count would stay at 0 and acquire would not return.
    QTimer::singleShot(0, [&turned] { turned.release(); });
    CorvickTest::runTask(waitForMainLoop(&turned), std::chrono::seconds(10));
    SUCCEED();
}

} // namespace
} // namespace OffMainTestsFile
