// What a process told to stop must not leave behind: its runs' private files and their children.
#pragma once

#include <QByteArray>

#include <csignal>

namespace Corvick {

class Termination
{
public:
    // The signals that stop the program: asked to (SIGTERM), Ctrl+C (SIGINT), its terminal gone
    // (SIGHUP), Ctrl+\ (SIGQUIT).
    static constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
    // How long a child's group has after SIGTERM before it gets SIGKILL.
    static constexpr int killGraceMilliseconds = 2000;

    // Removes every run's private files and sends SIGTERM to the group of every child not yet
    // reaped, once the holds under way on other threads have ended (a second at most), then
    // SIGKILL to the groups still there after the kill grace. Safe inside a signal handler.
    static void cleanUp() noexcept;
    // From now on every stop signal cleans up, then ends the process as it would have. A stop
    // signal that arrives during the clean-up waits for it instead of ending the process halfway.
    static void install();
    // A file a stop signal that ends the process at once removes (the window's hand-off socket):
    // one at a time, replaced by the next, forgotten with `keepOnStop`. Not for a signal handled
    // by quitting the event loop, whose shutdown removes what it made.
    static void removeOnStop(const QByteArray &path);
    static void keepOnStop();

    // Held from making something the clean-up must undo (a child and its group, a run file) until
    // it is where the clean-up finds it. The holding thread keeps the stop signals back, and a
    // clean-up on another thread waits for the hold to end; once a stop signal has begun to end
    // the process, a new hold never begins: its thread waits for the end.
    class Hold
    {
    public:
        Hold();
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        sigset_t m_previous;
    };
};

} // namespace Corvick
