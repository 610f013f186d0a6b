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
    const auto deadline = SteadyClock::now() + secondsToDuration(timeout);
    const auto killAt = deadline + secondsToDuration(m_grace.kill);
    const auto abandonAt = killAt + secondsToDuration(m_grace.drain);
    enum class Phase { Armed, Stopped, Killed, Abandoned } phase = Phase::Armed;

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

        // The stop goes to the whole group even when the direct child has already exited: a
        // grandchild that still holds the pipes must not keep the caller past its limit.
        std::optional<SteadyClock::time_point> timer;
        switch (phase) {
        case Phase::Armed:
            timer = deadline;
            break;
        case Phase::Stopped:
            timer = killAt;
            break;
        case Phase::Killed:
            timer = abandonAt;
            break;
        case Phase::Abandoned:
            break;
        }
        if (timer && SteadyClock::now() >= *timer) {
            switch (phase) {
            case Phase::Armed:
                child.signalGroup(SIGTERM);
                phase = Phase::Stopped;
                break;
            case Phase::Stopped:
                child.signalGroup(SIGKILL);
                phase = Phase::Killed;
                break;
            case Phase::Killed:
                // Whoever still holds the pipes left the group (setsid); stop waiting for them.
                closeOutput();
                child.errorOutput().reset();
                phase = Phase::Abandoned;
                break;
            case Phase::Abandoned:
                break;
            }
            continue;
        }

        pollfd fds[4];
        nfds_t count = 0;
        int inputSlot = -1, outputSlot = -1, errorSlot = -1;
        if (child.input().isOpen()) {
            inputSlot = static_cast<int>(count);
            fds[count++] = {child.input().get(), POLLOUT, 0};
        }
        if (child.output().isOpen()) {
            outputSlot = static_cast<int>(count);
            fds[count++] = {child.output().get(), POLLIN, 0};
        }
        if (child.errorOutput().isOpen()) {
            errorSlot = static_cast<int>(count);
            fds[count++] = {child.errorOutput().get(), POLLIN, 0};
        }
        const bool watchExit = !exited && child.exitNotifier() >= 0;
        if (watchExit)
            fds[count++] = {child.exitNotifier(), POLLIN, 0};

        int waitMs = timer ? millisecondsUntil(*timer) : -1;
        if (!exited && !watchExit)
            waitMs = waitMs < 0 ? 20 : std::min(waitMs, 20);

        if (::poll(fds, count, waitMs) < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }

        if (inputSlot >= 0 && fds[inputSlot].revents != 0) {
            const size_t chunk = static_cast<size_t>(std::min<qsizetype>(input.size() - written, 65536));
            const ssize_t sent = ::write(child.input().get(), input.constData() + written, chunk);
            if (sent > 0)
                written += sent;
            // A child that exited or closed its input is not an error: the rest is dropped.
            if (written == input.size() || (sent < 0 && !transient(errno)))
                child.input().reset();
        }
        if (outputSlot >= 0 && fds[outputSlot].revents != 0) {
            const ssize_t got = ::read(child.output().get(), buffer.data(), buffer.size());
            if (got > 0)
                onOutput(QByteArray(buffer.data(), got));
            else if (got == 0 || !transient(errno))
                closeOutput();
        }
        if (errorSlot >= 0 && fds[errorSlot].revents != 0) {
            const ssize_t got = ::read(child.errorOutput().get(), buffer.data(), buffer.size());
            if (got > 0)
                errorOutput.append(buffer.data(), got);
            else if (got == 0 || !transient(errno))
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
