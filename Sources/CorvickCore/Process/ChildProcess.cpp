// Starting, signalling and reaping one child process on posix_spawn.
#include "CorvickCore/Process/ChildProcess.hpp"

#include "CorvickCore/Process/Termination.hpp"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Corvick {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    if (this != &other) {
        reset();
        m_fd = other.release();
    }
    return *this;
}

int UniqueFd::release() noexcept
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void UniqueFd::reset() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

namespace {

QString reason(int error)
{
    const char *text = strerrordesc_np(error);
    return text ? QString::fromUtf8(text) : QStringLiteral("error %1").arg(error);
}

// A pipe end that landed on 0, 1 or 2 (this process was started with a closed standard stream)
// would be clobbered by the dup2 onto the child's standard streams; move it above them.
UniqueFd aboveStandardStreams(int fd)
{
    if (fd > 2)
        return UniqueFd(fd);
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return UniqueFd(moved);
}

struct Pipe
{
    UniqueFd read;
    UniqueFd write;
};

Pipe makePipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw LaunchError(QStringLiteral("Couldn't create a pipe for a child process: %1.").arg(reason(errno)));
    Pipe pipe{aboveStandardStreams(fds[0]), aboveStandardStreams(fds[1])};
    if (!pipe.read.isOpen() || !pipe.write.isOpen())
        throw LaunchError(QStringLiteral("Couldn't create a pipe for a child process: %1.").arg(reason(errno)));
    return pipe;
}

void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Owns the byte strings behind a NULL-terminated char* array; they must outlive posix_spawn.
class CStrings
{
public:
    explicit CStrings(std::vector<QByteArray> bytes)
        : m_bytes(std::move(bytes))
    {
        for (QByteArray &item : m_bytes)
            m_pointers.push_back(item.data());
        m_pointers.push_back(nullptr);
    }
    char *const *data() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_bytes;
    std::vector<char *> m_pointers;
};

std::vector<QByteArray> utf8(const QByteArray &first, const QStringList &items)
{
    std::vector<QByteArray> bytes;
    bytes.reserve(static_cast<size_t>(items.size()) + 1);
    if (!first.isNull())
        bytes.push_back(first);
    for (const QString &item : items)
        bytes.push_back(item.toUtf8());
    return bytes;
}

class FileActions
{
public:
    FileActions() { ::posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions &) = delete;
    FileActions &operator=(const FileActions &) = delete;
    posix_spawn_file_actions_t *get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class Attributes
{
public:
    Attributes() { ::posix_spawnattr_init(&m_attributes); }
    ~Attributes() { ::posix_spawnattr_destroy(&m_attributes); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;
    posix_spawnattr_t *get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// The process-group ids of the children not yet reaped, in fixed storage: a signal handler may
// neither allocate nor lock. A slot is free (0) or holds a group id.
static_assert(std::atomic<pid_t>::is_always_lock_free);
std::array<std::atomic<pid_t>, 64> liveGroups;

// The slot now holding `group`, or -1 when every slot is taken (the group is then only stopped by
// its own run).
int rememberGroup(pid_t group)
{
    for (int i = 0; i < int(liveGroups.size()); ++i) {
        pid_t expected = 0;
        if (liveGroups[size_t(i)].compare_exchange_strong(expected, group, std::memory_order_acq_rel))
            return i;
    }
    return -1;
}

void forgetGroup(int slot)
{
    if (slot >= 0)
        liveGroups[size_t(slot)].store(0, std::memory_order_release);
}

int statusOf(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return WTERMSIG(raw);
    return raw;
}

} // namespace

std::shared_ptr<ChildProcess> ChildProcess::launch(const Spec &spec)
{
    // posix_spawn would report a missing working folder as ENOENT, indistinguishable from a
    // missing program; say which one it is.
    if (!QFileInfo(spec.workingFolder).isDir())
        throw LaunchError(QStringLiteral("Couldn't start %1: the working folder %2 doesn't exist.")
                              .arg(spec.program, spec.workingFolder));

    Pipe input = makePipe();
    Pipe output = makePipe();
    Pipe error = makePipe();

    FileActions actions;
    ::posix_spawn_file_actions_adddup2(actions.get(), input.read.get(), STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), error.write.get(), STDERR_FILENO);
    const QByteArray folder = QFile::encodeName(spec.workingFolder);
    ::posix_spawn_file_actions_addchdir_np(actions.get(), folder.constData());
    // Everything else (the data-folder lock, SQLite, other children's pipes) stays with us.
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    Attributes attributes;
    // Its own group, so that a time-out can stop the grandchildren too; an empty signal mask and
    // default dispositions, since ignored signals (SIGPIPE, SIGINT) would survive the exec.
    ::posix_spawnattr_setflags(attributes.get(),
                               POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawnattr_setpgroup(attributes.get(), 0);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(attributes.get(), &none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    ::posix_spawnattr_setsigdefault(attributes.get(), &all);

    const QByteArray program = QFile::encodeName(spec.program);
    CStrings argv(utf8(program, spec.arguments));
    CStrings envp(utf8({}, spec.environment));

    pid_t pid = -1;
    int slot = -1;
    int failure = 0;
    {
        // A stop that arrives while the child starts must still find its group.
        const Termination::Hold hold;
        failure = ::posix_spawn(&pid, program.constData(), actions.get(), attributes.get(), argv.data(), envp.data());
        if (failure == 0)
            slot = rememberGroup(pid);
    }
    if (failure != 0)
        throw LaunchError(QStringLiteral("Couldn't start %1: %2.").arg(spec.program, reason(failure)));

    std::shared_ptr<ChildProcess> child(new ChildProcess);
    child->m_pid = pid;
    child->m_slot = slot;
    child->m_input = std::move(input.write);
    child->m_output = std::move(output.read);
    child->m_error = std::move(error.read);
    setNonBlocking(child->m_input.get());
    setNonBlocking(child->m_output.get());
    setNonBlocking(child->m_error.get());
    // Without a pidfd the reader falls back to short periodic checks.
    child->m_pidfd = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    return child;
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_reaped) {
        signalGroup(SIGKILL);
        reap();
    }
}

bool ChildProcess::isRunning()
{
    std::lock_guard lock(m_mutex);
    if (m_exited || m_reaped)
        return false;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    // WNOWAIT leaves the child a zombie, which keeps its pid (and so its group id) from being
    // reused while we may still signal the group.
    if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
        m_exited = true;
    return !m_exited;
}

void ChildProcess::signalGroup(int signal)
{
    std::lock_guard lock(m_mutex);
    if (m_reaped)
        return;
    ::kill(-m_pid, signal);
}

int ChildProcess::reap()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_reaped)
            return m_status;
    }
    // Wait without reaping and without the lock, so that terminate() stays available meanwhile.
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard lock(m_mutex);
    // Out of the table before the pid can be reused.
    forgetGroup(m_slot);
    m_slot = -1;
    int raw = 0;
    pid_t result;
    while ((result = ::waitpid(m_pid, &raw, 0)) < 0 && errno == EINTR) {
    }
    m_exited = true;
    m_reaped = true;
    m_status = result == m_pid ? statusOf(raw) : -1;
    m_signalled = result == m_pid && WIFSIGNALED(raw);
    return m_status;
}

void ChildProcess::terminateAll() noexcept
{
    (void)signalAll(SIGTERM);
}

int ChildProcess::signalAll(int signal) noexcept
{
    int reached = 0;
    for (const std::atomic<pid_t> &group : liveGroups) {
        const pid_t id = group.load(std::memory_order_acquire);
        if (id > 0 && ::kill(-id, signal) == 0)
            ++reached;
    }
    return reached;
}

bool ChildProcess::endedBySignal()
{
    std::lock_guard lock(m_mutex);
    return m_signalled;
}

} // namespace Corvick
