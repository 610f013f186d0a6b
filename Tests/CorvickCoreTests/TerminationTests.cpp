// A stop signal's clean-up: the runs' private files go and their children's groups are stopped
// before the process ends, however many stop signals arrive meanwhile.
#include "CorvickCore/Process/ChildProcess.hpp"
#include "CorvickCore/Process/RunFiles.hpp"
#include "CorvickCore/Process/Termination.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace TerminationTestsFile {
namespace {

using namespace Corvick;

class TerminationTest : public CorvickTest::TempDirTest
{
};

// A second signal that arrives while the first one's clean-up waits for a launch under way (held
// here for as long as the test likes) would, taking its default action, end the process before
// the clean-up ran: the agent and the prompt file would outlive it.
TEST_F(TerminationTest, ASecondStopSignalWaitsForTheFirstOnesCleanUp)
{
    struct Case
    {
        int first;
        int second;
    };
    for (const Case c : {Case{SIGTERM, SIGTERM}, Case{SIGINT, SIGINT}, Case{SIGINT, SIGTERM}}) {
        SCOPED_TRACE(testing::Message() << "signals " << c.first << ", " << c.second);
        const QString prompt = path(QStringLiteral("system-%1-%2.txt").arg(c.first).arg(c.second));
        int ready[2];
        int release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        const pid_t process = ::fork();
        ASSERT_GE(process, 0);
        if (process == 0) {
            // The forked copy does plain process work only, with both stop signals as a program
            // that was never told to ignore them gets them.
            sigset_t stops;
            sigemptyset(&stops);
            sigaddset(&stops, SIGTERM);
            sigaddset(&stops, SIGINT);
            ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
            Termination::install();
            RunFiles files;
            std::shared_ptr<ChildProcess> agent;
            try {
                files.create(prompt, "the owner's guidance");
                agent = ChildProcess::launch(
                    {QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, {}, QFileInfo(prompt).absolutePath()});
            } catch (...) {
                ::_exit(2);
            }
            // Any thread may take a signal, as any of the program's many threads may.
            std::thread([] {
                for (;;)
                    ::pause();
            }).detach();
            std::thread([&] {
                const Termination::Hold hold;
                const pid_t id = agent->pid();
                [[maybe_unused]] const auto written = ::write(ready[1], &id, sizeof id);
                char byte = 0;
                [[maybe_unused]] const auto got = ::read(release[0], &byte, 1);
            }).detach();
            for (;;)
                ::pause();
        }
        // A child that fails early closes its end, and the read below says so instead of waiting.
        ::close(ready[1]);
        ::close(release[0]);
        pid_t agent = 0;
        ASSERT_EQ(::read(ready[0], &agent, sizeof agent), ssize_t(sizeof agent));
        ASSERT_EQ(::kill(process, c.first), 0);
        ::usleep(100'000);
        ASSERT_EQ(::kill(process, c.second), 0);
        ::usleep(200'000);
        int status = 0;
        EXPECT_EQ(::waitpid(process, &status, WNOHANG), 0) << "the second signal ended the process mid-clean-up";
        ASSERT_EQ(::write(release[1], "x", 1), 1);
        ASSERT_EQ(::waitpid(process, &status, 0), process);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.first) << "status " << status;
        EXPECT_FALSE(QFile::exists(prompt)) << "the prompt file outlived the process";
        EXPECT_TRUE(CorvickTest::endsWithin(agent, 10000)) << "the agent outlived the process";
        CorvickTest::signalProcess(agent, SIGKILL);
        for (const int fd : {ready[0], release[1]})
            ::close(fd);
    }
}

// A closed terminal (SIGHUP) and Ctrl+\ (SIGQUIT) stop the program as SIGTERM does: the prompt file
// goes, and the agent goes too, even one that ignores SIGTERM, which gets SIGKILL after the grace.
TEST_F(TerminationTest, EveryStopSignalEndsTheAgentAndRemovesItsFiles)
{
    for (const int signal : {SIGHUP, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(testing::Message() << "signal " << signal);
        const QString prompt = path(QStringLiteral("system-%1.txt").arg(signal));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t process = ::fork();
        ASSERT_GE(process, 0);
        if (process == 0) {
            sigset_t stops;
            sigemptyset(&stops);
            for (const int stop : Termination::stopSignals)
                sigaddset(&stops, stop);
            ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
            // No core file for the test's SIGQUIT.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            Termination::install();
            RunFiles files;
            std::shared_ptr<ChildProcess> agent;
            try {
                files.create(prompt, "the owner's guidance");
                agent = ChildProcess::launch({QStringLiteral("/bin/sh"),
                                              {QStringLiteral("-c"), QStringLiteral("trap '' TERM; echo ready; "
                                                                                    "exec sleep 60")},
                                              {},
                                              QFileInfo(prompt).absolutePath()});
            } catch (...) {
                ::_exit(2);
            }
            // The agent says when it ignores SIGTERM; only then is the test told to signal.
            pollfd said{agent->output().get(), POLLIN, 0};
            char line[16];
            if (::poll(&said, 1, 10000) <= 0 || ::read(agent->output().get(), line, sizeof line) <= 0)
                ::_exit(3);
            const pid_t id = agent->pid();
            [[maybe_unused]] const auto written = ::write(ready[1], &id, sizeof id);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        pid_t agent = 0;
        ASSERT_EQ(::read(ready[0], &agent, sizeof agent), ssize_t(sizeof agent));
        ASSERT_EQ(::kill(process, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(process, &status, 0), process);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_FALSE(QFile::exists(prompt)) << "the prompt file outlived the process";
        EXPECT_TRUE(CorvickTest::endsWithin(agent, 10000)) << "the agent outlived the process";
        CorvickTest::signalProcess(agent, SIGKILL);
        ::close(ready[0]);
    }
}

} // namespace
} // namespace TerminationTestsFile
