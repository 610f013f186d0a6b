// The runner's single poll loop per child: standard input written, both outputs read and the time
// limit enforced on the calling thread, so no pool thread can be left waiting on another.
#include "CorvickCore/Process/Runner.hpp"

#include "Foundation/PathTrust.hpp"
#include "Foundation/Text.hpp"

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
// A line longer than the limit is dropped whole rather than held.
class LineSplitter
{
public:
    LineSplitter(const Runner::LineHandler &onLine, qsizetype limit)
        : m_onLine(onLine)
        , m_limit(limit)
    {
    }

    bool cut() const { return m_cut; }

    void feed(const QByteArray &chunk)
    {
        if (m_skipping) {
            const qsizetype newline = chunk.indexOf('\n');
            if (newline < 0)
                return;
            m_skipping = false;
            feed(chunk.sliced(newline + 1));
            return;
        }
        m_buffer.append(chunk);
        qsizetype from = 0;
        qsizetype newline;
        while ((newline = m_buffer.indexOf('\n', from)) >= 0) {
            if (newline - from > m_limit)
                m_cut = true;
            else
                deliver(QByteArrayView(m_buffer).sliced(from, newline - from));
            from = newline + 1;
        }
        m_buffer.remove(0, from);
        if (m_buffer.size() > m_limit) {
            m_buffer.clear();
            m_buffer.squeeze();
            m_cut = true;
            m_skipping = true;
        }
    }

    void finish()
    {
        if (!m_buffer.isEmpty() && !m_skipping)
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
    qsizetype m_limit;
    QByteArray m_buffer;
    bool m_cut = false;
    bool m_skipping = false; // the rest of a line that was dropped
};

// Keeps the last `limit` bytes of what is appended.
void appendTail(QByteArray &kept, const char *bytes, qsizetype size, qsizetype limit)
{
    kept.append(bytes, size);
    // Trimmed once it is twice the limit, so the front is moved rarely.
    if (kept.size() > 2 * limit)
        kept.remove(0, kept.size() - limit);
}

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

    // Whether the deadline has passed and the child was told to stop.
    bool stopped() const { return m_phase != Phase::Armed; }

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
    QStringList entries = {given, resolved};
    entries << home + QStringLiteral("/.local/bin") << QStringLiteral("/opt/homebrew/bin")
            << QStringLiteral("/usr/local/bin") << QStringLiteral("/usr/bin") << QStringLiteral("/bin")
            << QStringLiteral("/usr/sbin") << QStringLiteral("/sbin");
    // A folder another user can put programs in, or reach through a link of theirs, would choose
    // what the tool's own "python3" or "node" is: it is left out wherever it would stand.
    entries.removeIf([](const QString &folder) {
        return folder.isEmpty() || Foundation::PathTrust::othersCanChange(folder).has_value();
    });
    return entries.join(u':');
}

std::optional<QString> Runner::refusal(const QString &executable)
{
    using Foundation::PathTrust::Finding;
    const std::optional<Finding> found = Foundation::PathTrust::othersCanChange(executable);
    if (!found)
        return std::nullopt;
    const QString start = QStringLiteral("Corvick won't run %1: ").arg(executable);
    switch (found->kind) {
    case Finding::Kind::link:
        return start + QStringLiteral("it goes through the link %1 (owner %2), which another user can point "
                                      "elsewhere.")
                           .arg(found->where, found->owner);
    case Finding::Kind::owned:
        return start +
               QStringLiteral("%1 belongs to %2, another user, who can replace it.").arg(found->where, found->owner);
    case Finding::Kind::writable:
        break;
    }
    return start + QStringLiteral("%1 (owner %2) can be changed by other users.").arg(found->where, found->owner);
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

void Runner::noAnswer(const QString &tool, int status, bool timedOut, bool outputCut, double timeout,
                      const QString &said) const
{
    if (timedOut) {
        const double seconds = std::round(timeout);
        throw RunTimedOut(QStringLiteral("%1 didn't answer within %2 %3 and was stopped.")
                              .arg(tool, QString::number(qint64(seconds)),
                                   seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds")));
    }
    if (outputCut)
        throw CorvickError(QStringLiteral("%1 wrote more than %2 MiB of output, so it was cut and no answer was read.")
                               .arg(tool)
                               .arg(m_limits.output / (1024 * 1024)));
    throw CorvickError(QStringLiteral("%1 exited %2: ").arg(tool).arg(status) +
                       Foundation::Text::visibleControls(said));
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
    // The child runs as the owner with the owner's prompt on its input: a program another user can
    // change is never started, whoever found it.
    if (const std::optional<QString> refused = refusal(*executable))
        throw CorvickError(*refused);
    return ChildProcess::launch({*executable, args, childEnvironment(*executable), cwd});
}

Runner::Pumped Runner::pump(ChildProcess &child, const QByteArray &input, double timeout,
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
                appendTail(errorOutput, buffer.data(), got, m_limits.errorOutput);
            else if (got == 0)
                child.errorOutput().reset();
        }
    }
    child.input().reset();
    if (errorOutput.size() > m_limits.errorOutput)
        errorOutput.remove(0, errorOutput.size() - m_limits.errorOutput);
    const int status = child.reap();
    return {status, stops.stopped()};
}

Runner::Output Runner::run(const std::optional<QString> &executable, const QStringList &args, const QString &stdinText,
                           const QString &cwd, double timeout, const StartHook &onStart) const
{
    const std::shared_ptr<ChildProcess> child = start(executable, args, cwd);
    StopOnThrow guard(*child);
    if (onStart)
        onStart(child);
    Output output;
    const Pumped ended = pump(
        *child, stdinText.toUtf8(), timeout,
        [&](const QByteArray &chunk) {
            const qsizetype room = m_limits.output - output.standardOutput.size();
            if (chunk.size() > room)
                output.outputCut = true;
            if (room > 0)
                output.standardOutput.append(chunk.first(std::min(room, chunk.size())));
        },
        output.errorOutput);
    output.status = ended.status;
    output.timedOut = ended.timedOut;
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
    LineSplitter lines(onLine, m_limits.output);
    StreamOutput output;
    const Pumped ended = pump(
        *child, stdinText.toUtf8(), timeout,
        [&](const QByteArray &chunk) {
            if (chunk.isNull())
                lines.finish();
            else
                lines.feed(chunk);
        },
        output.errorOutput);
    output.status = ended.status;
    output.timedOut = ended.timedOut;
    output.outputCut = lines.cut();
    return output;
}

} // namespace Corvick
