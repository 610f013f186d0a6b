// Carries a cancellation to the child of one tool run, whichever comes first: its launch or the
// cancellation. Shared by the worker that runs the tool (through the runner's start hook) and the
// token's handler on the main thread.
#pragma once

#include "CorvickCore/Process/ChildProcess.hpp"

#include <memory>
#include <mutex>

namespace Corvick {

class StoppableChild
{
public:
    // The runner's start hook: keeps the child, and stops it at once when already cancelled.
    void started(const std::shared_ptr<ChildProcess> &child);
    // The cancellation handler: marks the holder cancelled and stops a child already started.
    void cancel();
    [[nodiscard]] bool isCancelled() const;

    // Asks the child's group to stop unless it has already exited, and kills the group one second
    // later if the child is still running then. Returns at once.
    static void terminate(const std::shared_ptr<ChildProcess> &child);

private:
    mutable std::mutex m_lock;
    std::shared_ptr<ChildProcess> m_process;
    bool m_cancelled = false;
};

} // namespace Corvick
