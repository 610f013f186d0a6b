// One child process started with posix_spawn: its own process group, default signal handling,
// pipes on all three standard streams and no other descriptor inherited. No shell is ever involved.
#pragma once

#include "CorvickCore/Support/Error.hpp"

#include <QString>
#include <QStringList>

#include <csignal>
#include <memory>
#include <mutex>
#include <sys/types.h>

namespace Corvick {

// A child that could not be started (missing file, not executable, missing working folder, an
// argument list the system refuses). The sentence names the program and the system's reason.
class LaunchError : public Error
{
public:
    using Error::Error;
};

// A file descriptor closed when it goes out of scope.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    UniqueFd(UniqueFd &&other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const noexcept { return m_fd; }
    [[nodiscard]] bool isOpen() const noexcept { return m_fd >= 0; }
    int release() noexcept;
    void reset() noexcept;

private:
    int m_fd = -1;
};

class ChildProcess
{
public:
    struct Spec
    {
        QString program;         // an absolute path; it is never searched on PATH
        QStringList arguments;   // argv[1...], empty strings kept
        QStringList environment; // "NAME=value" entries, the whole environment of the child
        QString workingFolder;
    };

    // Starts the child; throws LaunchError when the system refuses.
    [[nodiscard]] static std::shared_ptr<ChildProcess> launch(const Spec &spec);

    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    // A child still unreaped here (its reader gave up with an exception) is killed with its whole
    // group and reaped, so no zombie or stray group outlives its owner.
    ~ChildProcess();

    [[nodiscard]] pid_t pid() const noexcept { return m_pid; }
    // True until the direct child has exited. Does not reap it.
    [[nodiscard]] bool isRunning();
    // Asks the whole group to stop (SIGTERM). Any thread may call it; nothing happens once the
    // child has been reaped, so a recycled pid is never signalled.
    void terminate() { signalGroup(SIGTERM); }
    // Sends `signal` to the child's process group, unless the child has been reaped.
    void signalGroup(int signal);
    // Waits for the direct child to exit, reaps it and returns its status as callers see it: the
    // exit code, or the number of the signal that ended it.
    int reap();
    // Sends SIGTERM to the group of every child launched and not yet reaped. Safe inside a signal
    // handler, so that a process told to stop takes its children's groups with it.
    static void terminateAll() noexcept;
    // Sends `signal` to the group of every child launched and not yet reaped and returns how many
    // groups it reached (0 tells whether any is left). Safe inside a signal handler.
    static int signalAll(int signal) noexcept;
    // True once reaped when a signal ended the child (a time-out's stop or kill among them), which
    // the status alone cannot tell from an exit code of the same number.
    [[nodiscard]] bool endedBySignal();

    // The parent's ends of the standard streams, non-blocking and close-on-exec, for one reader loop.
    UniqueFd &input() { return m_input; }
    UniqueFd &output() { return m_output; }
    UniqueFd &errorOutput() { return m_error; }
    // Readable once the child has exited (a pidfd); not open when the kernel offers none.
    [[nodiscard]] int exitNotifier() const noexcept { return m_pidfd.get(); }

private:
    ChildProcess() = default;

    pid_t m_pid = -1;
    int m_slot = -1; // where terminateAll finds the group, -1 when not there
    UniqueFd m_input;
    UniqueFd m_output;
    UniqueFd m_error;
    UniqueFd m_pidfd;
    std::mutex m_mutex; // orders signalGroup against reaping
    bool m_exited = false;
    bool m_reaped = false;
    int m_status = 0;
    bool m_signalled = false;
};

} // namespace Corvick
