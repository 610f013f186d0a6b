// The runner's single poll loop per child: standard input written, both outputs read and the time
// limit enforced on the calling thread, so no pool thread can be left waiting on another.
#include "CorvickCore/Process/Runner.hpp"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <poll.h>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace Corvick {

namespace {

using SteadyClock = std::chrono::steady_clock;

SteadyClock::duration secondsToDuration(double seconds)
{
    // NaN and negative limits mean "now"; absurdly long ones are capped well inside the clock's range.
    if (!(seconds > 0))
        return SteadyClock::duration::zero();
    seconds = std::min(seconds, 1.0e8);
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

int millisecondsUntil(SteadyClock::time_point when)
{
    const auto left = when - SteadyClock::now();
    if (left <= SteadyClock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000));
}

bool transient(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// Kills the group and reaps the child when the caller's handler throws: a hook may still hold the
// child, so its destructor alone would not run in time.
class StopOnThrow
{
public:
    explicit StopOnThrow(ChildProcess &child)
        : m_child(child)
    {
    }
    StopOnThrow(const StopOnThrow &) = delete;
    StopOnThrow &operator=(const StopOnThrow &) = delete;
    ~StopOnThrow()
    {
        if (std::uncaught_exceptions() > m_exceptions) {
            m_child.signalGroup(SIGKILL);
            m_child.reap();
        }
    }

private:
    ChildProcess &m_child;
    int m_exceptions = std::uncaught_exceptions();
};

// Splits a byte stream at 0x0A only; a carriage return stays with its line; empty lines are dropped.
class LineSplitter
{
public:
    explicit LineSplitter(const Runner::LineHandler &onLine)
        : m_onLine(onLine)
    {
    }

    void feed(const QByteArray &chunk)
    {
        m_buffer.append(chunk);
        qsizetype from = 0;
        qsizetype newline;
        while ((newline = m_buffer.indexOf('\n', from)) >= 0) {
            deliver(QByteArrayView(m_buffer).sliced(from, newline - from));
            from = newline + 1;
        }
        m_buffer.remove(0, from);
    }

    void finish()
    {
        if (!m_buffer.isEmpty())
            deliver(m_buffer);
        m_buffer.clear();
    }

private:
    void deliver(QByteArrayView bytes)
    {
        const QString line = QString::fromUtf8(bytes);
        if (!line.isEmpty())
            m_onLine(line);
    }

    const Runner::LineHandler &m_onLine;
    QByteArray m_buffer;
};

// Escalates a child that overruns its limit: SIGTERM at the deadline, SIGKILL once the kill grace
// has passed, and after the drain grace the pipes are given up.
class StopSchedule
{
public:
    StopSchedule(SteadyClock::time_point deadline, double killGrace, double drainGrace)
        : m_deadline(deadline)
        , m_killAt(deadline + secondsToDuration(killGrace))
        , m_abandonAt(m_killAt + secondsToDuration(drainGrace))
    {
    }

    // When the next step falls due; nothing once the pipes are given up.
    std::optional<SteadyClock::time_point> due() const
    {
        switch (m_phase) {
        case Phase::Armed:
            return m_deadline;
        case Phase::Stopped:
            return m_killAt;
        case Phase::Killed:
            return m_abandonAt;
        case Phase::Abandoned:
            break;
        }
        return std::nullopt;
    }

    // Takes the step that fell due; true when the caller is to give up the pipes.
    bool escalate(ChildProcess &child)
    {
        // The stop goes to the whole group even when the direct child has already exited: a
        // grandchild that still holds the pipes must not keep the caller past its limit.
        switch (m_phase) {
        case Phase::Armed:
            child.signalGroup(SIGTERM);
            m_phase = Phase::Stopped;
            break;
        case Phase::Stopped:
            child.signalGroup(SIGKILL);
            m_phase = Phase::Killed;
            break;
        case Phase::Killed:
            // Whoever still holds the pipes left the group (setsid); stop waiting for them.
            m_phase = Phase::Abandoned;
            return true;
        case Phase::Abandoned:
            break;
        }
        return false;
    }

private:
    enum class Phase { Armed, Stopped, Killed, Abandoned };
    SteadyClock::time_point m_deadline;
    SteadyClock::time_point m_killAt;
    SteadyClock::time_point m_abandonAt;
    Phase m_phase = Phase::Armed;
};

// The child's open pipes, and its exit notifier while it runs, as one poll set.
struct PollSet
{
    pollfd fds[4]{};
    nfds_t count = 0;
    int inputSlot = -1;
    int outputSlot = -1;
    int errorSlot = -1;
    bool watchExit = false;

    bool ready(int slot) const { return slot >= 0 && fds[slot].revents != 0; }
};

PollSet watchChild(ChildProcess &child, bool exited)
{
    PollSet set;
    if (child.input().isOpen()) {
        set.inputSlot = static_cast<int>(set.count);
        set.fds[set.count++] = {child.input().get(), POLLOUT, 0};
    }
    if (child.output().isOpen()) {
        set.outputSlot = static_cast<int>(set.count);
        set.fds[set.count++] = {child.output().get(), POLLIN, 0};
    }
    if (child.errorOutput().isOpen()) {
        set.errorSlot = static_cast<int>(set.count);
        set.fds[set.count++] = {child.errorOutput().get(), POLLIN, 0};
    }
    set.watchExit = !exited && child.exitNotifier() >= 0;
    if (set.watchExit)
        set.fds[set.count++] = {child.exitNotifier(), POLLIN, 0};
    return set;
}

void writeInput(ChildProcess &child, const QByteArray &input, qsizetype &written)
{
    const size_t chunk = static_cast<size_t>(std::min<qsizetype>(input.size() - written, 65536));
    const ssize_t sent = ::write(child.input().get(), input.constData() + written, chunk);
    if (sent > 0)
        written += sent;
    // A child that exited or closed its input is not an error: the rest is dropped.
    if (written == input.size() || (sent < 0 && !transient(errno)))
        child.input().reset();
}

// The number of bytes read into `buffer`, 0 once the pipe is finished, or -1 when it has nothing yet.
ssize_t readSome(int fd, std::vector<char> &buffer)
{
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got > 0)
        return got;
    return got == 0 || !transient(errno) ? 0 : -1;
}

} // namespace

QString Runner::homeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return QString::fromLocal8Bit(found->pw_dir);
    return QStringLiteral("/");
}

QString Runner::childPath(const QString &executable, const QString &home)
{
    const auto folderOf = [](const QString &path) {
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash < 0)
            return QString();
        return slash == 0 ? QStringLiteral("/") : path.left(slash);
    };
    const QString given = folderOf(executable);
    const QString canonical = QFileInfo(executable).canonicalFilePath();
    const QString resolved = canonical.isEmpty() ? given : folderOf(canonical);
    return given + u':' + resolved + u':' + home +
           QStringLiteral("/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
}

QStringList Runner::childEnvironment(const QString &executable)
{
    const QString home = homeFolder();
    QStringList environment;
    for (char **entry = environ; entry && *entry; ++entry) {
        const QByteArrayView variable(*entry);
        if (variable.startsWith("PATH=") || variable.startsWith("HOME="))
            continue;
        environment.append(QString::fromLocal8Bit(variable));
    }
    environment.append(QStringLiteral("PATH=") + childPath(executable, home));
    environment.append(QStringLiteral("HOME=") + home);
    return environment;
}

QString Runner::notFoundSentence()
{
    return QStringLiteral("CLI not found. Set its path in config.json.");
}

std::shared_ptr<ChildProcess> Runner::start(const std::optional<QString> &executable, const QStringList &args,
                                            const QString &cwd) const
{
    if (!executable)
        throw CorvickError(notFoundSentence());
    return ChildProcess::launch({*executable, args, childEnvironment(*executable), cwd});
}

int Runner::pump(ChildProcess &child, const QByteArray &input, double timeout,
                 const std::function<void(const QByteArray &)> &onOutput, QByteArray &errorOutput) const
{
    StopSchedule stops(SteadyClock::now() + secondsToDuration(timeout), m_grace.kill, m_grace.drain);

    const auto closeOutput = [&] {
        if (child.output().isOpen()) {
            child.output().reset();
            onOutput({});
        }
    };

    qsizetype written = 0;
    if (input.isEmpty())
        child.input().reset();
    std::vector<char> buffer(65536);
    bool exited = false;

    for (;;) {
        if (!exited)
            exited = !child.isRunning();
        if (exited && !child.output().isOpen() && !child.errorOutput().isOpen())
            break;

        const std::optional<SteadyClock::time_point> timer = stops.due();
        if (timer && SteadyClock::now() >= *timer) {
            if (stops.escalate(child)) {
                closeOutput();
                child.errorOutput().reset();
            }
            continue;
        }

        PollSet set = watchChild(child, exited);
        int waitMs = timer ? millisecondsUntil(*timer) : -1;
        if (!exited && !set.watchExit)
            waitMs = waitMs < 0 ? 20 : std::min(waitMs, 20);

        if (::poll(set.fds, set.count, waitMs) < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }

        if (set.ready(set.inputSlot))
            writeInput(child, input, written);
        if (set.ready(set.outputSlot)) {
            const ssize_t got = readSome(child.output().get(), buffer);
            if (got > 0)
                onOutput(QByteArray(buffer.data(), got));
            else if (got == 0)
                closeOutput();
        }
        if (set.ready(set.errorSlot)) {
            const ssize_t got = readSome(child.errorOutput().get(), buffer);
            if (got > 0)
                errorOutput.append(buffer.data(), got);
            else if (got == 0)
                child.errorOutput().reset();
        }
    }
    child.input().reset();
    return child.reap();
}

Runner::Output Runner::run(const std::optional<QString> &executable, const QStringList &args, const QString &stdinText,
                           const QString &cwd, double timeout, const StartHook &onStart) const
{
    const std::shared_ptr<ChildProcess> child = start(executable, args, cwd);
    StopOnThrow guard(*child);
    if (onStart)
        onStart(child);
    Output output;
    output.status = pump(
        *child, stdinText.toUtf8(), timeout, [&](const QByteArray &chunk) { output.standardOutput.append(chunk); },
        output.errorOutput);
    return output;
}

Runner::StreamOutput Runner::stream(const std::optional<QString> &executable, const QStringList &args,
                                    const QString &stdinText, const QString &cwd, double timeout,
                                    const LineHandler &onLine, const StartHook &onStart) const
{
    const std::shared_ptr<ChildProcess> child = start(executable, args, cwd);
    StopOnThrow guard(*child);
    if (onStart)
        onStart(child);
    LineSplitter lines(onLine);
    StreamOutput output;
    output.status = pump(
        *child, stdinText.toUtf8(), timeout,
        [&](const QByteArray &chunk) {
            if (chunk.isNull())
                lines.finish();
            else
                lines.feed(chunk);
        },
        output.errorOutput);
    return output;
}

} // namespace Corvick
