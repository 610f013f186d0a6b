// The stop signals' handler that cleans up before the process ends.
#include "CorvickCore/Process/Termination.hpp"

#include "CorvickCore/Process/ChildProcess.hpp"
#include "CorvickCore/Process/RunFiles.hpp"

#include <atomic>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace Corvick {

namespace {

static_assert(std::atomic<int>::is_always_lock_free);
// The stop signal that is ending the process, 0 until one is.
std::atomic<int> endingSignal{0};
// Holds under way; a clean-up waits for them.
std::atomic<int> holdsUnderWay{0};

sigset_t stopSignalSet()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : Termination::stopSignals)
        sigaddset(&stops, signal);
    return stops;
}

// The file `removeOnStop` named, read by the handler only while `removalArmed` is set.
char removalPath[4096];
std::atomic<bool> removalArmed{false};

[[noreturn]] void waitForTheEnd()
{
    for (;;)
        ::pause();
}

void cleanUpAndEnd(int signal)
{
    // One more stop signal (another Ctrl+C, say) meets another thread's clean-up here: ending the
    // process now would leave a child that was just starting, and files, behind.
    int none = 0;
    if (!endingSignal.compare_exchange_strong(none, signal))
        waitForTheEnd();
    Termination::cleanUp();
    if (removalArmed.load())
        ::unlink(removalPath);
    struct sigaction fallback
    {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Held back until the handler returns, the raised signal then ends the process as it would
    // have without us.
    ::raise(signal);
}

} // namespace

void Termination::cleanUp() noexcept
{
    // A hold on another thread ends within microseconds; wait at most a second.
    for (int waited = 0; holdsUnderWay.load() > 0 && waited < 1000; ++waited) {
        const timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
    }
    RunFiles::removeAll();
    if (ChildProcess::signalAll(SIGTERM) == 0)
        return;
    // An agent that ignores SIGTERM would outlive the process: its group gets a short grace, then
    // SIGKILL. A group whose run was reaped meanwhile is out of the table and is not signalled.
    for (int waited = 0; waited < killGraceMilliseconds && ChildProcess::signalAll(0) > 0; waited += 10) {
        const timespec tenMilliseconds{0, 10000000};
        ::nanosleep(&tenMilliseconds, nullptr);
    }
    (void)ChildProcess::signalAll(SIGKILL);
}

void Termination::removeOnStop(const QByteArray &path)
{
    removalArmed.store(false);
    if (path.isEmpty() || path.size() >= qsizetype(sizeof removalPath))
        return;
    std::memcpy(removalPath, path.constData(), size_t(path.size()));
    removalPath[path.size()] = '\0';
    removalArmed.store(true);
}

void Termination::keepOnStop()
{
    removalArmed.store(false);
}

void Termination::install()
{
    struct sigaction action
    {
    };
    action.sa_handler = &cleanUpAndEnd;
    // Neither stop signal interrupts the clean-up on its own thread; on another it waits.
    action.sa_mask = stopSignalSet();
    for (const int signal : stopSignals)
        ::sigaction(signal, &action, nullptr);
}

Termination::Hold::Hold()
{
    const sigset_t stops = stopSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &stops, &m_previous);
    // Either the handler, counting after it took the signal, sees this hold and waits for it, or
    // this sees the signal taken and begins nothing.
    holdsUnderWay.fetch_add(1);
    if (endingSignal.load() != 0) {
        holdsUnderWay.fetch_sub(1);
        waitForTheEnd();
    }
}

Termination::Hold::~Hold()
{
    holdsUnderWay.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

} // namespace Corvick
