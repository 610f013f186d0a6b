// Exactly once under crashes: the crash child sends one approved step and is killed with SIGKILL
// at random points of the send path; after every restart the folder must show at most one message
// out, agreeing records, a refused second approval and reconciliation both ways (the child's
// "torture" mode does the rounds and the checks; run it by hand for longer runs). The same through
// an undo hold and the release pass: the hold is released once, or left for the owner.
#include "TestSupport/TestSupport.hpp"

#include "TestSupport/TestPaths.hpp"
#include <QProcess>
#include <QRandomGenerator>

namespace GatewayCrashTestsFile {
namespace {

class GatewayCrashTest : public CorvickTest::TempDirTest
{
};

// Runs `rounds` rounds of the child's torture in `mode` ("send" or "hold").
void torture(const QString &folder, const QString &mode, int rounds)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    QProcess driver;
    driver.setProcessChannelMode(QProcess::MergedChannels);
    driver.start(TestPaths::binDir() + QStringLiteral("/gateway-crash-child"),
                 {QStringLiteral("torture"), folder, QString::number(rounds), QString::number(seed), mode});
    ASSERT_TRUE(driver.waitForStarted(10'000));
    ASSERT_TRUE(driver.waitForFinished(300'000));
    const QString output = QString::fromUtf8(driver.readAll());
    EXPECT_EQ(driver.exitCode(), 0) << "seed " << seed << "\n" << output.toStdString();
    EXPECT_TRUE(output.trimmed().endsWith(QStringLiteral("ok %1").arg(rounds))) << output.toStdString();
}

TEST_F(GatewayCrashTest, EveryKillLeavesTheSendDoneAtMostOnceAndReconcilable)
{
    // Each round costs two process starts under the sanitizers; eight rounds fit in a few seconds.
    torture(path(), QStringLiteral("send"), 8);
}

TEST_F(GatewayCrashTest, EveryKillDuringAnUndoHoldReleasesItOnceOrLeavesItForTheOwner)
{
    torture(path(), QStringLiteral("hold"), 8);
}

} // namespace
} // namespace GatewayCrashTestsFile
