// Shared helpers of the test binaries: a temporary folder, running a coroutine to completion,
// writing small executable fake tools and signalling the processes a test started.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>
#include <ostream>
#include <stdexcept>

class QProcess;

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace CorvickTest {

// A fixture with a fresh temporary folder per test.
class TempDirTest : public ::testing::Test
{
protected:
    QTemporaryDir tempDir;
    // A path inside the temporary folder.
    [[nodiscard]] QString path(const QString &relative = {}) const
    {
        return relative.isEmpty() ? tempDir.path() : tempDir.filePath(relative);
    }
};

// Writes `bytes` to `path`, creating folders as needed; returns false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);
// The whole content of `path`, or an empty array when it cannot be read.
QByteArray readFile(const QString &path);

// Writes an executable script named `name` into `binDir` and returns its path. The file is closed
// before returning, so it can be executed at once.
QString writeFakeTool(const QString &binDir, const QString &name, const QByteArray &script);

// Sends `signal` to a child the test started, while it runs. Once a QProcess has ended its id reads
// 0, and kill(0) would signal this whole process group, the test runner included: nothing is sent
// then and the result is false.
[[nodiscard]] bool signalRunning(QProcess &process, int signal);
// Sends `signal` to the process with the id a child reported (written to a file, say). An id that
// names no single process (0 or below, from an empty or torn file) would signal a whole group or
// every process the test may signal: nothing is sent then and the result is false.
bool signalProcess(qint64 pid, int signal);
// True once the process with the id a child reported (not one of ours, so not ours to reap) has
// ended; `watchdogMs` only bounds a wait for a process that never ends.
[[nodiscard]] bool endsWithin(qint64 pid, int watchdogMs);

// A daemon the test runs (a bus, a keyring, an X server): starts `process` (its program and
// arguments set) and returns the first line it prints, trimmed; on failure an empty string, with
// the reason in `problem`.
[[nodiscard]] QString startDaemon(QProcess &process, QString &problem);
// Ends such a daemon: asked to terminate, killed if it has not within five seconds.
void stopDaemon(QProcess &process);

class TaskTimeout : public std::runtime_error
{
public:
    TaskTimeout()
        : std::runtime_error("coroutine did not finish before the watchdog")
    {
    }
};

namespace detail {
template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<T> *value, std::exception_ptr *error, bool *done,
                        QEventLoop *loop)
{
    try {
        value->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<void> driveVoid(QCoro::Task<void> task, std::exception_ptr *error, bool *done, QEventLoop *loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

void runLoop(QEventLoop &loop, bool &done, std::chrono::milliseconds timeout);
} // namespace detail

// Runs a coroutine to completion inside an event loop, with a watchdog; rethrows its exception.
template <typename T> T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    QEventLoop loop;
    // Heap state: if the watchdog fires, the pending coroutine may still write into it later.
    auto *value = new std::optional<T>;
    auto *error = new std::exception_ptr;
    auto *done = new bool(false);
    auto driver = detail::drive<T>(std::move(task), value, error, done, &loop);
    detail::runLoop(loop, *done, timeout);
    if (!*done) {
        // Leak the state and the driver on purpose: the coroutine is still suspended on them.
        new QCoro::Task<void>(std::move(driver));
        throw TaskTimeout();
    }
    std::optional<T> result = std::move(*value);
    std::exception_ptr failure = *error;
    delete value;
    delete error;
    delete done;
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

void runTask(QCoro::Task<void> task, std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace CorvickTest
