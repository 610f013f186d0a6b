// Shared helpers of the test binaries.
#include "TestSupport/TestSupport.hpp"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace CorvickTest {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write, or the -1 of a failed one, differs from the size and gives false; for empty
    // bytes 0 == 0 holds and an empty file is left.
    return file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString writeFakeTool(const QString &binDir, const QString &name, const QByteArray &script)
{
    QDir().mkpath(binDir);
    const QString path = QDir(binDir).filePath(name);
    {
        // QFile opens with O_CLOEXEC, so a child spawned meanwhile cannot keep the file busy.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(script);
        // Mode 0755: the owner may also rewrite the tool, everyone may read and run it.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::ExeOther);
        file.close();
    }
    return path;
}

bool signalRunning(QProcess &process, int signal)
{
    // A process seen running keeps its id: QProcess reaps it only once it has noticed the exit.
    return process.state() == QProcess::Running && signalProcess(process.processId(), signal);
}

bool signalProcess(qint64 pid, int signal)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), signal) == 0;
}

bool endsWithin(qint64 pid, int watchdogMs)
{
    if (pid <= 0)
        return false;
    // A pidfd turns readable when its process exits, so poll() can wait for a process that is not
    // our child, where waitpid() would fail with ECHILD.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    // ESRCH means the process is already gone, which counts as ended; any other error gives false.
    if (fd < 0)
        return errno == ESRCH;
    pollfd watch{fd, POLLIN, 0};
    const bool ended = ::poll(&watch, 1, watchdogMs) > 0;
    ::close(fd);
    return ended;
}

QString startDaemon(QProcess &process, QString &problem)
{
    constexpr int daemonStartMs = 20000;
    process.start();
    if (!process.waitForStarted(daemonStartMs)) {
        problem = process.program() + QStringLiteral(" did not start: ") + process.errorString();
        return {};
    }
    // A chunk may arrive without its newline, so the loop waits until a whole line is buffered.
    // The limit applies to each wait, not to their sum.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(daemonStartMs)) {
            problem = process.program() + QStringLiteral(" printed nothing: ") +
                      QString::fromUtf8(process.readAllStandardError());
            return {};
        }
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

void stopDaemon(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

namespace detail {
void runLoop(QEventLoop &loop, bool &done, std::chrono::milliseconds timeout)
{
    // A task that finished without suspending has already called quit() on a loop that was not
    // running. That call does not carry over to a later exec(), which would then sit until the
    // watchdog fires.
    if (done)
        return;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Either the driver's quit() or this timer ends exec(); the caller tells them apart by `done`.
    watchdog.start(timeout);
    loop.exec();
}
} // namespace detail

void runTask(QCoro::Task<void> task, std::chrono::milliseconds timeout)
{
    QEventLoop loop;
    auto *error = new std::exception_ptr;
    auto *done = new bool(false);
    // A QCoro task starts at once, so the driver may be finished when this call returns.
    auto driver = detail::driveVoid(std::move(task), error, done, &loop);
    detail::runLoop(loop, *done, timeout);
    if (!*done) {
        new QCoro::Task<void>(std::move(driver));
        throw TaskTimeout();
    }
    // Copied out first, because the rethrow leaves the function and the heap state must be freed
    // before it.
    std::exception_ptr failure = *error;
    delete error;
    delete done;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace CorvickTest
