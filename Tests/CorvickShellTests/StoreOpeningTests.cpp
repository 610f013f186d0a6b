// The store opened on a thread of its own: handed over open, living on the thread that takes it,
// where its queued calls then run.
#include "Corvick/App/StoreOpening.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

namespace StoreOpeningTestsFile {
namespace {

using namespace Corvick;

using StoreOpeningTest = CorvickTest::TempDirTest;

TEST_F(StoreOpeningTest, TheOpenStoreLivesOnTheThreadThatTakesIt)
{
    const QString home = path(QStringLiteral("data"));
    StoreOpening opening(home);
    const std::unique_ptr<Store> store = opening.take();
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(store->readOnly());
    EXPECT_EQ(store->home(), home);
    EXPECT_EQ(store->thread(), QThread::currentThread());
    // A call queued to it runs on this thread's loop, as for any object made here.
    bool ran = false;
    QMetaObject::invokeMethod(
        store.get(), [&] { ran = QThread::currentThread() == store->thread(); }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace StoreOpeningTestsFile
