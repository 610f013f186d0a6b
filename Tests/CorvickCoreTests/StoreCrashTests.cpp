// Crash safety: a child saving in a loop is killed with SIGKILL at varied points; every reopen
// must be writable, pass SQLite's quick check and hold the last committed save.
#include "CorvickCore/Store/Store.hpp"

#include "TestSupport/TestSupport.hpp"

#include "TestSupport/TestPaths.hpp"
#include <QProcess>

namespace StoreCrashTestsFile {
namespace {

using namespace Corvick;

class StoreCrashTest : public CorvickTest::TempDirTest
{
};

TEST_F(StoreCrashTest, EveryKillLeavesAWritableStoreWithTheLastCommittedSave)
{
    const QString home = path(QStringLiteral("data"));
    const QString child = TestPaths::binDir() + QStringLiteral("/store-crash-child");
    qint64 lastCommitted = 0;
    // Each round costs a process start, which dominates under the sanitizers; sixteen rounds cover
    // kills during opening (migration and first save) and during later saves.
    for (int round = 0; round < 16; ++round) {
        QProcess process;
        process.start(child, {home});
        ASSERT_TRUE(process.waitForStarted(10'000));
        // Kill after a varying number of committed saves; the next save is then under way.
        const int savesBeforeKill = 1 + round % 3;
        int seen = 0;
        while (seen < savesBeforeKill) {
            if (!process.canReadLine()) {
                ASSERT_TRUE(process.waitForReadyRead(30'000)) << "child stopped: " << process.readAll().toStdString();
            }
            while (process.canReadLine()) {
                const QByteArray line = process.readLine().trimmed();
                ASSERT_TRUE(line.startsWith("saved ")) << line.toStdString();
                lastCommitted = line.mid(6).toLongLong();
                ++seen;
            }
        }
        process.kill(); // SIGKILL
        ASSERT_TRUE(process.waitForFinished(10'000));
        // Lines printed before the kill but not yet read are committed too.
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            if (line.startsWith("saved "))
                lastCommitted = line.mid(6).toLongLong();
        }

        Store store(home);
        ASSERT_FALSE(store.readOnly()) << store.readOnlyReason().value_or(QString()).toStdString();
        ASSERT_NE(store.database(), nullptr);
        EXPECT_EQ(store.database()->rows("PRAGMA quick_check").first().first().string(), QStringLiteral("ok"));
        // The save in flight at the kill may or may not have committed.
        const qint64 reopened = store.state().imessageRowID;
        EXPECT_GE(reopened, lastCommitted);
        EXPECT_LE(reopened, lastCommitted + 1);
        ASSERT_EQ(store.runs().size(), 100);
        for (const Corvick::Run &run : store.runs())
            ASSERT_EQ(run.summary, QStringLiteral("save %1").arg(reopened));
        lastCommitted = reopened;
    }
}

} // namespace
} // namespace StoreCrashTestsFile
