// What a process told to stop must not leave behind: its runs' private files and their children.
#pragma once

namespace Corvick {

class Termination
{
public:
    // Removes every run's private files and sends SIGTERM to the group of every child not yet
    // reaped. Safe inside a signal handler.
    static void cleanUp() noexcept;
    // From now on SIGTERM and SIGINT clean up, then end the process as they would have.
    static void install();
};

} // namespace Corvick
