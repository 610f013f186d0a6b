// A `corvick --do` process killed while its agent runs: the store stays sound and the next engine
// frees the job to run again.
#include "AlertsTestSupport.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QProcess>
#include <QTest>

#include "TestSupport/TestPaths.hpp"
#include <csignal>

namespace AgentJobCrashTestsFile {
namespace {

using namespace AlertsTest;

class AgentJobCrashTest : public AlertsFixture
{
};

TEST_F(AgentJobCrashTest, AKilledRunIsMarkedFailedByTheNextEngineAndCanStartAgain)
{
    addJob(QStringLiteral("J1"));
    ASSERT_TRUE(store->save());
    store.reset(); // the child takes the folder's lock
    answerWith(R"({"completed":true,"summary":"Found it","steps":[]})");
    hold();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVICK_HOME"), home);
    child.setProcessEnvironment(environment);
    child.start(TestPaths::binDir() + QStringLiteral("/corvick"),
                {QStringLiteral("--do"), QStringLiteral("claude"), QStringLiteral("J1")});
    ASSERT_TRUE(child.waitForStarted(30000));
    // The tool has started once it has read its prompt; the run record was saved before that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path(QStringLiteral("tool/stdin"))); }, 60000))
        << child.readAllStandardOutput().toStdString();
    ASSERT_TRUE(CorvickTest::signalRunning(child, SIGKILL));
    ASSERT_TRUE(child.waitForFinished(30000));
    release(); // the orphaned tool ends too
    QFile::remove(path(QStringLiteral("tool/gate")));

    {
        SQLite db = SQLite::openOwn(file(QStringLiteral("corvick.db")));
        EXPECT_EQ(db.rows("PRAGMA quick_check").value(0).value(0).string(), QStringLiteral("ok"));
    }
    openStore();
    EXPECT_EQ(loopOf(QStringLiteral("J1")).agentState, QStringLiteral("running"));
    auto engine = makeAlertsEngine();
    EXPECT_EQ(loopOf(QStringLiteral("J1")).agentState, QStringLiteral("failed"));
    EXPECT_EQ(runsOf(QStringLiteral("J1")).value(0).state, QStringLiteral("failed"));
    CorvickTest::runTask(engine->agentJob(QStringLiteral("J1"), QStringLiteral("claude")));
    EXPECT_EQ(loopOf(QStringLiteral("J1")).agentState, QStringLiteral("done"));
}

} // namespace
} // namespace AgentJobCrashTestsFile
