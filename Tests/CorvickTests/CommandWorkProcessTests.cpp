// The command modes that start agent work, run as real processes with a fake `claude`: `--once`
// waits for the runs its check started and reports their failures, and takes their children with
// it when told to stop; `--do` and `--task` on a folder another instance holds say so.
#include "AlertsTestSupport.hpp"
#include "CorvickProcess.hpp"

#include <QTest>

#include <csignal>

namespace CommandWorkProcessTestsFile {
namespace {

using namespace AlertsTest;
using CorvickTest::ProcessRun;

class CommandWorkProcess : public AlertsFixture
{
protected:
    ProcessRun run(const QStringList &arguments)
    {
        QDir().mkpath(path(QStringLiteral("user")));
        return CorvickTest::runCorvick(arguments, home, {{QStringLiteral("HOME"), path(QStringLiteral("user"))}});
    }
    // A composer task that came due a minute ago, for the agent.
    void dueComposerTask()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        addJob(QStringLiteral("C"), true, [&](Loop &loop) {
            loop.origin = LoopOrigin::composer;
            loop.handler = QStringLiteral("claude");
            loop.dueAt = now.addSecs(-60);
            loop.visibleFrom = now.addSecs(-60);
        });
        ASSERT_TRUE(store->save());
        store.reset(); // the process takes the folder's lock
    }
    // Sends `signal` to `--once` while its agent run's child waits: the child's group is stopped
    // before the process ends.
    void stopWhileTheAgentRuns(int signal)
    {
        dueComposerTask();
        const QString started = path(QStringLiteral("started"));
        CorvickTest::writeFakeTool(path(QStringLiteral("bin")), QStringLiteral("claude"),
                                   "#!/bin/sh\necho $$ > '" + started.toUtf8() + "'\nexec sleep 60\n");
        QDir().mkpath(path(QStringLiteral("user")));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CORVICK_HOME"), home);
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("user")));
        process.setProcessEnvironment(environment);
        process.start(TestPaths::binDir() + QStringLiteral("/corvick"), {QStringLiteral("--once")});
        ASSERT_TRUE(process.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return CorvickTest::readFile(started).endsWith('\n'); }, 60000))
            << process.readAllStandardOutput().toStdString();
        const qint64 child = CorvickTest::readFile(started).trimmed().toLongLong();
        ASSERT_TRUE(CorvickTest::signalRunning(process, signal));
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_TRUE(CorvickTest::endsWithin(child, 30000)) << "the agent's child outlived corvick";
        CorvickTest::signalProcess(child, SIGKILL);
    }
};

TEST_F(CommandWorkProcess, OnceFinishesTheAgentRunItsCheckStarted)
{
    dueComposerTask();
    answerWith(R"({"completed":true,"summary":"Booked the plumber","steps":[]})");
    const ProcessRun result = run({QStringLiteral("--once")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("tool/stdin")))) << "the agent ran";
    EXPECT_FALSE(result.out.contains("ERRORS:")) << result.out.toStdString();
    openStore();
    EXPECT_EQ(loopOf(QStringLiteral("C")).agentState, QStringLiteral("done"));
    EXPECT_TRUE(
        loopOf(QStringLiteral("C")).agentOutput.value_or(QString()).contains(QStringLiteral("Booked the plumber")));
    ASSERT_EQ(runsOf(QStringLiteral("C")).size(), 1);
    EXPECT_EQ(runsOf(QStringLiteral("C")).at(0).state, QStringLiteral("done"));
}

TEST_F(CommandWorkProcess, OnceReportsTheFailureOfAnAgentRunItsCheckStarted)
{
    dueComposerTask();
    answer(QStringLiteral("status"), "3");
    const ProcessRun result = run({QStringLiteral("--once")});
    EXPECT_EQ(result.exitCode, 0);
    const QString out = QString::fromUtf8(result.out);
    EXPECT_TRUE(out.startsWith(QStringLiteral("ERRORS:\n"))) << result.out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\nclaude run for C: "))) << result.out.toStdString();
    openStore();
    EXPECT_EQ(loopOf(QStringLiteral("C")).agentState, QStringLiteral("failed"));
    EXPECT_EQ(runsOf(QStringLiteral("C")).value(0).state, QStringLiteral("failed"));
}

TEST_F(CommandWorkProcess, OnceStoppedByTerminateStopsTheAgentsChild)
{
    stopWhileTheAgentRuns(SIGTERM);
}

TEST_F(CommandWorkProcess, OnceStoppedByInterruptStopsTheAgentsChild)
{
    stopWhileTheAgentRuns(SIGINT);
}

TEST_F(CommandWorkProcess, DoAndTaskOnAHeldFolderPrintItsReason)
{
    addJob(QStringLiteral("J1"));
    ASSERT_TRUE(store->save()); // the fixture's store keeps holding the folder
    const QByteArray reason = "Another Corvick is using " + home.toUtf8() + ". Changes here won't be saved.\n";
    for (const QStringList &arguments : {QStringList{"--do", "claude", "J1"}, QStringList{"--task", "Call Ann back"}}) {
        const ProcessRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_EQ(result.out, reason) << arguments.join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("tool/stdin"))));
    }
}

// A task whose job waits for the owner's answer starts no run: the command says the question the
// job waits on, once, and exits 1 as for any run that did not finish. The second task is held by
// the question the first one asked, and gets no question step of its own.
TEST_F(CommandWorkProcess, TaskHeldForTheOwnersAnswerSaysItsQuestion)
{
    store.reset(); // the process takes the folder's lock
    const QStringList task{QStringLiteral("--task"), QStringLiteral("Ask the roofer for a quote on the garage")};
    const ProcessRun first = run(task);
    const ProcessRun second = run(task);
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("tool/stdin")))) << "no agent ran";

    openStore();
    const QList<Loop> jobs = store->loops();
    ASSERT_EQ(jobs.size(), 2);
    const QString question = jobs.at(0).action;
    EXPECT_TRUE(question.endsWith('?')) << question.toStdString();
    EXPECT_EQ(jobs.at(1).action, question);
    const QList<Step> steps = store->steps();
    ASSERT_EQ(steps.size(), 1) << "one question step, for the first job";
    EXPECT_EQ(steps.at(0).body, question);
    EXPECT_EQ(QString::fromUtf8(first.out),
              QStringLiteral("question [") + steps.at(0).id + QStringLiteral("]\n") + question + '\n');
    EXPECT_EQ(QString::fromUtf8(second.out), question + '\n');
}

} // namespace
} // namespace CommandWorkProcessTestsFile
