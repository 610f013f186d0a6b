// Stopping the child of a cancelled tool run: politely first, by force one second later.
#include "CorvickCore/Process/StoppableChild.hpp"
#include "CorvickCore/Support/OffMain.hpp"

#include <QThreadPool>

#include <csignal>
#include <poll.h>

namespace Corvick {

void StoppableChild::started(const std::shared_ptr<ChildProcess> &child)
{
    bool cancelled = false;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_process = child;
        cancelled = m_cancelled;
    }
    if (cancelled)
        terminate(child);
}

void StoppableChild::cancel()
{
    std::shared_ptr<ChildProcess> child;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_cancelled = true;
        child = m_process;
    }
    if (child)
        terminate(child);
}

bool StoppableChild::isCancelled() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_cancelled;
}

void StoppableChild::terminate(const std::shared_ptr<ChildProcess> &child)
{
    if (child->isRunning())
        child->terminate();
    // The check waits on the child's exit notifier rather than a timer of the main thread, which
    // may be busy; signalGroup never reaches a child already reaped, so a reused pid is safe. It
    // waits on the pool for blocking work: Qt's painting spreads its fills over the global pool.
    offMainPool().start([child] {
        const int fd = child->exitNotifier();
        if (fd >= 0) {
            pollfd watch{fd, POLLIN, 0};
            if (::poll(&watch, 1, 1000) > 0)
                return;
        } else {
            ::usleep(1000 * 1000);
        }
        if (child->isRunning())
            child->signalGroup(SIGKILL);
    });
}

} // namespace Corvick
