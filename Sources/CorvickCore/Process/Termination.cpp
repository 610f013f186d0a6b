// The SIGTERM and SIGINT handler that cleans up before the process ends.
#include "CorvickCore/Process/Termination.hpp"

#include "CorvickCore/Process/ChildProcess.hpp"
#include "CorvickCore/Process/RunFiles.hpp"

#include <csignal>

namespace Corvick {

namespace {

void cleanUpAndEnd(int signal)
{
    Termination::cleanUp();
    // The handler was reset on entry (SA_RESETHAND): the raised signal ends the process as it
    // would have without us, once the handler returns.
    ::raise(signal);
}

} // namespace

void Termination::cleanUp() noexcept
{
    RunFiles::removeAll();
    ChildProcess::terminateAll();
}

void Termination::install()
{
    struct sigaction action
    {
    };
    action.sa_handler = &cleanUpAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace Corvick
