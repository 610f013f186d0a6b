// The frame shared by the command modes: errors become one printed line and status 1, Qt's
// messages go to the log sink, and SIGINT reaches the event loop through the watcher.
#include "Corvick/CommandLine/CommandFrame.hpp"
#include "Corvick/Platform/InterruptWatcher.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CommandFrameTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::runTask;

QCoro::Task<int> failsWithCoreError(CommandContext &)
{
    throw CorvickError(QStringLiteral("Couldn't save."));
}
QCoro::Task<int> failsWithOtherError(CommandContext &)
{
    throw std::runtime_error("disk on fire");
}
QCoro::Task<int> interrupted(CommandContext &context)
{
    context.print(QStringLiteral("Scan cancelled."));
    co_return 130;
}

struct FrameCase
{
    CommandFunction function;
    int status;
    QString printed;
};

TEST(CommandFrame, ModeOutcomeBecomesStatusAndOneLine)
{
    const FrameCase cases[] = {
        {&failsWithCoreError, 1, QStringLiteral("Couldn't save.")},
        {&failsWithOtherError, 1, QStringLiteral("disk on fire")},
        {&interrupted, 130, QStringLiteral("Scan cancelled.")},
    };
    for (const FrameCase &c : cases) {
        QStringList printed;
        CommandRequest request;
        request.mode = CommandMode::Once;
        CommandContext context(request, [&printed](const QString &line) { printed.append(line); });
        EXPECT_EQ(runTask(runCommand(context, c.function)), c.status);
        EXPECT_EQ(printed, QStringList{c.printed});
    }
}

TEST(CommandFrame, QtMessagesWaitForTheLogSinkThenFlowToIt)
{
    installCommandMessageHandler();
    qWarning("before the store was open");
    QStringList logged;
    setCommandLogSink([&logged](const QString &line) { logged.append(line); });
    qWarning("after");
    qInstallMessageHandler(nullptr);
    setCommandLogSink({});
    EXPECT_EQ(logged, (QStringList{QStringLiteral("before the store was open"), QStringLiteral("after")}));
}

class CommandStore : public CorvickTest::TempDirTest
{
};

TEST_F(CommandStore, ReadOnlyRefusalPrintsTheReasonAndQtMessagesReachTheLog)
{
    QStringList printed;
    CommandContext writable(CommandRequest{}, [&printed](const QString &line) { printed.append(line); });
    installCommandMessageHandler();
    qWarning("routed to the log");
    Store &store = writable.openStore(path());
    EXPECT_EQ(&writable.openStore(path()), &store);
    qInstallMessageHandler(nullptr);
    EXPECT_FALSE(writable.refuseReadOnly(store, QStringLiteral("unused")));
    EXPECT_TRUE(printed.isEmpty());
    EXPECT_TRUE(CorvickTest::readFile(path("corvick.log")).contains("] routed to the log\n"));

    // A second store on the held folder is read-only with the lock sentence.
    CommandContext second(CommandRequest{}, [&printed](const QString &line) { printed.append(line); });
    EXPECT_TRUE(second.refuseReadOnly(second.openStore(path()), QStringLiteral("Data folder is locked")));
    EXPECT_EQ(printed, QStringList{"Another Corvick is using " + path() + ". Changes here won't be saved."});
}

QString refusedFolder;
QCoro::Task<int> opensTheStore(CommandContext &context)
{
    (void)context.openStore(refusedFolder);
    co_return 0;
}

// A data folder others can change ends any mode with the store's sentence, before the mode runs.
TEST_F(CommandStore, AFolderOthersCanChangeEndsTheModeWithItsSentence)
{
    refusedFolder = path(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(refusedFolder));
    ASSERT_EQ(::chmod(QFile::encodeName(refusedFolder).constData(), 0777), 0);
    QStringList printed;
    CommandContext context(CommandRequest{}, [&printed](const QString &line) { printed.append(line); });
    EXPECT_EQ(runTask(runCommand(context, &opensTheStore)), 1);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed.first().startsWith("The data folder " + refusedFolder + " (owner "))
        << printed.first().toStdString();
    EXPECT_EQ(QDir(refusedFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST(InterruptWatcher, BlockedInterruptArrivesAsASignal)
{
    blockInterrupt();
    {
        InterruptWatcher watcher;
        ASSERT_TRUE(watcher.isValid());
        QSignalSpy spy(&watcher, &InterruptWatcher::interrupted);
        // raise() targets this thread, which blocks SIGINT: it stays pending for the signalfd.
        std::raise(SIGINT);
        EXPECT_TRUE(spy.wait(10000));
        EXPECT_EQ(spy.count(), 1);
    }
    unblockInterrupt();
}

} // namespace
} // namespace CommandFrameTestsFile
