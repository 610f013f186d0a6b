// The child-process runner against real children: small shell scripts in a temporary folder.
#include "CorvickCore/Process/Runner.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QDir>
#include <QFile>

#include <csignal>
#include <functional>
#include <future>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace RunnerTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::readFile;
using CorvickTest::writeFakeTool;

// Runs `work` on its own thread and fails the test when it is not done within `seconds`: the
// runner blocks its caller, so a hang must not hang the test binary silently.
template <typename F> auto within(double seconds, F work)
{
    auto future = std::async(std::launch::async, std::move(work));
    const bool ready = future.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
    EXPECT_TRUE(ready) << "the runner did not return within " << seconds << " s";
    return future.get();
}

// True while `pid` names a live (not zombie) process.
bool alive(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return false;
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

// A signalled process may take a moment to die on a loaded machine: wait for its exit on a pidfd,
// up to a few seconds, then say whether it still lives.
bool aliveAfterKill(pid_t pid)
{
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd waiter{fd, POLLIN, 0};
        (void)::poll(&waiter, 1, 5000);
        ::close(fd);
    }
    return alive(pid);
}

class RunnerTest : public CorvickTest::TempDirTest
{
protected:
    QString tool(const QByteArray &body, const QString &name = QStringLiteral("tool"))
    {
        return writeFakeTool(path(QStringLiteral("bin")), name, "#!/bin/sh\n" + body);
    }
    QStringList streamLines(const QString &executable, double timeout = 30)
    {
        QStringList lines;
        const auto result =
            runner.stream(executable, {}, {}, path(), timeout, [&](const QString &line) { lines.append(line); });
        lastStatus = result.status;
        return lines;
    }

    Runner runner{Runner::Grace{0.5, 0.5}};
    int lastStatus = -1;
};

TEST_F(RunnerTest, StreamSplitsOnNewlineOnlyAndSkipsEmptyLines)
{
    struct Case
    {
        const char *printf;
        QStringList lines;
    };
    const Case cases[] = {
        {"a\\n\\nb", {"a", "b"}},
        {"a\\n", {"a"}},
        {"a\\r\\nb\\r\\n", {"a\r", "b\r"}},
        {"x\\377y\\n", {QStringLiteral("x\uFFFDy")}},
        {"", {}},
    };
    for (const Case &c : cases) {
        const QString executable = tool(QByteArray("printf '") + c.printf + "'\n");
        EXPECT_EQ(streamLines(executable), c.lines) << c.printf;
        EXPECT_EQ(lastStatus, 0);
    }
}

TEST_F(RunnerTest, StreamDeliversALineLongerThanOneReadOnceWhole)
{
    // 300000 bytes cannot pass a pipe in one read, so the line arrives in several pieces.
    const QString executable = tool("head -c 300000 /dev/zero | tr '\\0' 'x'; echo; echo end\n");
    const QStringList lines = streamLines(executable);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString(300000, u'x'));
    EXPECT_EQ(lines[1], "end");
}

TEST_F(RunnerTest, RunPassesArgumentsInputFolderAndEnvironment)
{
    const QString executable = tool("printf '[%s]\\n' \"$@\"\n"
                                    "pwd\n"
                                    "echo \"PATH=$PATH\"\n"
                                    "echo \"HOME=$HOME\"\n"
                                    "echo \"PROBE=$CORVICK_RUNNER_PROBE\"\n"
                                    "cat\n"
                                    "echo oops >&2\n"
                                    "exit 3\n");
    QDir().mkpath(path("work"));
    qputenv("CORVICK_RUNNER_PROBE", "kept");
    const auto result = runner.run(executable, {"one two", "", "*", "$HOME"}, QStringLiteral("in ✓"), path("work"), 30);
    qunsetenv("CORVICK_RUNNER_PROBE");

    const QString home = Runner::homeFolder();
    const QStringList expected = {"[one two]",
                                  "[]",
                                  "[*]",
                                  "[$HOME]",
                                  QDir(path("work")).canonicalPath(),
                                  "PATH=" + path("bin") + ":" + QDir(path("bin")).canonicalPath() + ":" + home +
                                      "/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
                                  "HOME=" + home,
                                  "PROBE=kept",
                                  "in ✓"};
    EXPECT_EQ(QString::fromUtf8(result.standardOutput).split(u'\n'), expected);
    EXPECT_EQ(result.errorOutput, "oops\n");
    EXPECT_EQ(result.status, 3);
}

TEST_F(RunnerTest, LargeInputAndOutputFlowTogetherWithoutStalling)
{
    // cat echoes while it reads: the child blocks on a full output pipe unless input and both
    // outputs are served at the same time.
    const QString executable = tool("cat; head -c 200000 /dev/zero >&2\n");
    const QString input(1 << 20, u'z');
    const auto result = within(30, [&] { return runner.run(executable, {}, input, path(), 30); });
    EXPECT_EQ(result.standardOutput.size(), input.size());
    // Only the end of the error output is kept: what a failure sentence quotes.
    EXPECT_EQ(result.errorOutput.size(), Runner::Limits().errorOutput);
}

// A child that writes without end is not held whole: what passes the limit is dropped and the
// result says so; a cut line of a stream is dropped whole and the next line still arrives.
TEST_F(RunnerTest, OutputPastTheLimitIsCutAndSaidToBe)
{
    const Runner small{Runner::Grace{0.5, 0.5}, Runner::Limits{1000, 100}};
    const QString executable = tool("head -c 5000 /dev/zero | tr '\\0' 'x'; echo; echo after; "
                                    "head -c 5000 /dev/zero >&2; printf 'end' >&2\n");
    const Runner::Output whole = small.run(executable, {}, {}, path(), 30);
    EXPECT_EQ(whole.standardOutput, QByteArray(1000, 'x'));
    EXPECT_TRUE(whole.outputCut);
    EXPECT_EQ(whole.errorOutput.size(), 100);
    EXPECT_TRUE(whole.errorOutput.endsWith("end"));

    QStringList lines;
    const Runner::StreamOutput streamed =
        small.stream(executable, {}, {}, path(), 30, [&](const QString &line) { lines.append(line); });
    EXPECT_EQ(lines, QStringList{QStringLiteral("after")});
    EXPECT_TRUE(streamed.outputCut);

    const Runner::Output fits = small.run(tool("echo fine\n", QStringLiteral("fits")), {}, {}, path(), 30);
    EXPECT_FALSE(fits.outputCut);
    EXPECT_FALSE(fits.timedOut);
}

// A tool another user could change, or reach through, never starts: the run stops with a sentence
// naming what makes it so. Folders on the way may be shared ones with the sticky bit (as /tmp,
// where these tests run); the tool's own folder may not.
TEST_F(RunnerTest, ToolAnotherUserCanChangeIsRefused)
{
    const bool root = ::geteuid() == 0;
    struct Case
    {
        const char *what;
        std::function<QString(const QString &folder)> make; // the path to run
        QString refusal; // after "Corvick won't run <path>: ", with %1 the case's folder
        bool needsRoot = false;
    };
    const auto script = [this](const QString &folder, const QString &name = QStringLiteral("claude")) {
        QDir().mkpath(folder);
        return writeFakeTool(folder, name, "#!/bin/sh\ntouch \"$0.ran\"\n");
    };
    const auto chmodPath = [](const QString &p, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), mode), 0);
    };
    const auto toNobody = [](const QString &p) {
        ASSERT_EQ(::lchown(QFile::encodeName(p).constData(), 65534, 65534), 0);
    };
    const QList<Case> cases{
        {"in a folder anyone may write",
         [&](const QString &f) {
             const QString tool = script(f + "/bin");
             chmodPath(f + "/bin", 0777);
             return tool;
         },
         "%1/bin (owner %2) can be changed by other users."},
        {"beside what others put in a shared sticky folder",
         [&](const QString &f) {
             const QString tool = script(f + "/shared");
             chmodPath(f + "/shared", 01777);
             return tool;
         },
         "%1/shared (owner %2) can be changed by other users."},
        {"a program anyone may write",
         [&](const QString &f) {
             const QString tool = script(f + "/bin");
             chmodPath(tool, 0777);
             return tool;
         },
         "%1/bin/claude (owner %2) can be changed by other users."},
        {"a link to a sound tool, put in a shared sticky folder",
         [&](const QString &f) {
             const QString tool = script(f + "/bin");
             QDir().mkpath(f + "/shared");
             chmodPath(f + "/shared", 01777);
             EXPECT_TRUE(QFile::link(tool, f + "/shared/claude"));
             return f + "/shared/claude";
         },
         "%1/shared (owner %2) can be changed by other users."},
        {"a program another user owns",
         [&](const QString &f) {
             const QString tool = script(f + "/bin");
             toNobody(tool);
             return tool;
         },
         "%1/bin/claude belongs to nobody, another user, who can replace it.", true},
        {"a folder on the way another user owns",
         [&](const QString &f) {
             const QString tool = script(f + "/theirs/bin");
             toNobody(f + "/theirs");
             return tool;
         },
         "%1/theirs belongs to nobody, another user, who can replace it.", true},
        {"a link another user owns",
         [&](const QString &f) {
             const QString tool = script(f + "/bin");
             EXPECT_TRUE(QFile::link(f + "/bin", f + "/via"));
             toNobody(f + "/via");
             return f + "/via/claude";
         },
         "it goes through the link %1/via (owner nobody), which another user can point elsewhere.", true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root)
            continue; // only root can give a file to another user
        const QString folder = path(QStringLiteral("case%1").arg(++n));
        const QString executable = c.make(folder);
        const QString owner = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
        try {
            (void)runner.run(executable, {}, {}, path(), 30);
            ADD_FAILURE() << "the tool ran";
        } catch (const CorvickError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Corvick won't run %1: ").arg(executable) +
                                           QString(c.refusal).replace("%1", folder).replace("%2", owner));
        }
        EXPECT_FALSE(QFile::exists(executable + ".ran"));
    }
    // The same tool in a folder of the owner's own runs.
    const QString sound = script(path("sound"));
    EXPECT_EQ(runner.run(sound, {}, {}, path(), 30).status, 0);
    EXPECT_TRUE(QFile::exists(sound + ".ran"));
}

// What the child finds on its PATH first is never a folder others can put programs in, or one
// they could make where it is missing.
TEST_F(RunnerTest, PathLeavesOutFoldersOthersCanWrite)
{
    const QString executable = tool("exit 0\n");
    struct Case
    {
        const char *what;
        mode_t homeMode;
        bool hasLocalBin;
        bool kept;
    };
    const Case cases[] = {
        {"the owner's own", 0700, true, true},
        {"a home anyone may write", 0777, true, false},
        {"missing in a shared home others could make it in", 01777, false, false},
        {"the owner's own inside a shared home", 01777, true, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString home = path(QStringLiteral("home%1").arg(++n));
        QDir().mkpath(c.hasLocalBin ? home + "/.local/bin" : home);
        ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), c.homeMode), 0);
        const QString found = Runner::childPath(executable, home);
        EXPECT_EQ(found.contains(home + "/.local/bin"), c.kept) << c.what << ": " << found.toStdString();
        EXPECT_TRUE(found.startsWith(path("bin") + ":")) << c.what;
        EXPECT_TRUE(found.endsWith(QStringLiteral(":/usr/bin:/bin:/usr/sbin:/sbin"))) << c.what;
    }
}

TEST_F(RunnerTest, TimeOutStopsTheChild)
{
    struct Case
    {
        const char *what;
        QByteArray body;
        double timeout;
        int status;
    };
    const Case cases[] = {
        {"stopped at once with a zero limit", "exec sleep 30\n", 0, SIGTERM},
        {"ignores the stop and is killed", "trap '' TERM\necho started\nexec sleep 30\n", 0.3, SIGKILL},
        {"closed its output early and kept running", "exec >&- 2>&-\nexec sleep 30\n", 0.3, SIGTERM},
    };
    for (const Case &c : cases) {
        const QString executable = tool(c.body);
        const auto result = within(10, [&] { return runner.run(executable, {}, {}, path(), c.timeout); });
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_TRUE(result.timedOut) << c.what;
    }
}

// A tool with no usable answer is said in one sentence: that it timed out (not the signal that
// stopped it), that its output was cut, or its status and its own words with their control
// characters visible, which would otherwise retitle or clear the owner's terminal.
TEST_F(RunnerTest, NoAnswerSaysWhyInOneSentence)
{
    struct Case
    {
        const char *what;
        bool timedOut;
        bool cut;
        QString said;
        QString sentence;
        bool isTimeOut;
    };
    const Case cases[] = {
        {"timed out", true, false, "Terminated", "claude didn't answer within 180 seconds and was stopped.", true},
        {"cut",
         false,
         true,
         {},
         "claude wrote more than 64 MiB of output, so it was cut and no answer was read.",
         false},
        {"said something", false, false, "\x1b]0;owned\x07\x1b[2Jbad\nnews",
         "claude exited 15: \\x1b]0;owned\\x07\\x1b[2Jbad\\x0anews", false},
    };
    for (const Case &c : cases) {
        try {
            runner.noAnswer(QStringLiteral("claude"), 15, c.timedOut, c.cut, 180, c.said);
        } catch (const RunTimedOut &error) {
            EXPECT_TRUE(c.isTimeOut) << c.what;
            EXPECT_EQ(error.message(), c.sentence) << c.what;
        } catch (const CorvickError &error) {
            EXPECT_FALSE(c.isTimeOut) << c.what;
            EXPECT_EQ(error.message(), c.sentence) << c.what;
        }
    }
}

TEST_F(RunnerTest, ChildThatClosesItsOutputEarlyIsAwaitedToItsExit)
{
    const QString executable = tool("exec >&- 2>&-\nsleep 0.2\nexit 4\n");
    EXPECT_EQ(runner.run(executable, {}, {}, path(), 30).status, 4);
}

TEST_F(RunnerTest, TimeOutEndsAGrandchildThatHoldsThePipes)
{
    // The direct child exits at once; its background sleep keeps standard output open.
    const QString executable = tool("sleep 30 &\necho $! > grandchild\necho line\nexit 0\n");
    QStringList lines;
    const auto result = within(10, [&] {
        return runner.stream(executable, {}, {}, path(), 0.5, [&](const QString &line) { lines.append(line); });
    });
    EXPECT_EQ(lines, QStringList{"line"});
    EXPECT_EQ(result.status, 0) << "the direct child's own status is reported";
    const pid_t grandchild = readFile(path("grandchild")).trimmed().toInt();
    ASSERT_GT(grandchild, 0);
    EXPECT_FALSE(aliveAfterKill(grandchild));
}

TEST_F(RunnerTest, GrandchildThatLeftTheGroupCannotHoldTheCallerPastTheDrain)
{
    const QString executable = tool("setsid sleep 30 &\necho $! > escaped\nexit 0\n");
    const auto result = within(10, [&] { return runner.run(executable, {}, {}, path(), 2); });
    EXPECT_EQ(result.status, 0);
    const pid_t escaped = readFile(path("escaped")).trimmed().toInt();
    if (escaped > 0)
        ::kill(escaped, SIGKILL);
}

TEST_F(RunnerTest, StartHookReceivesTheChildAndMayStopItFromAnotherThread)
{
    const QString executable = tool("exec sleep 30\n");
    std::thread stopper;
    pid_t seen = -1;
    const auto result = within(10, [&] {
        return runner.run(executable, {}, {}, path(), 30, [&](const std::shared_ptr<ChildProcess> &child) {
            seen = child->pid();
            EXPECT_TRUE(child->isRunning());
            stopper = std::thread([child] { child->terminate(); });
        });
    });
    stopper.join();
    EXPECT_GT(seen, 0);
    EXPECT_EQ(result.status, SIGTERM);
}

TEST_F(RunnerTest, ThrowingLineHandlerStopsTheChild)
{
    const QString executable = tool("echo $$ > pid\necho first\nexec sleep 30\n");
    within(10, [&] {
        EXPECT_THROW(runner.stream(executable, {}, {}, path(), 30,
                                   [](const QString &) { throw std::runtime_error("handler failed"); }),
                     std::runtime_error);
    });
    const pid_t child = readFile(path("pid")).trimmed().toInt();
    ASSERT_GT(child, 0);
    EXPECT_FALSE(alive(child));
}

} // namespace
} // namespace RunnerTestsFile
