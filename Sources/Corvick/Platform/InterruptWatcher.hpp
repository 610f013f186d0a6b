// Delivers SIGINT to the main event loop, so that an interrupt cancels work instead of ending
// the process.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace Corvick {

// Blocks SIGINT in the calling thread. Called first thing in main, before any thread exists, so
// that every thread inherits the mask and the signal stays pending until the watcher reads it.
// (An ignored signal would be discarded before anyone could read it.)
void blockInterrupt();
// Lets SIGINT end the process again, for the modes that do not watch it.
void unblockInterrupt();

// Reads SIGINT through a signalfd watched by a QSocketNotifier on the thread that creates it.
// The signal must already be blocked (blockInterrupt).
class InterruptWatcher : public QObject
{
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject *parent = nullptr);
    ~InterruptWatcher() override;

    /// @brief False when the signalfd could not be made.
    [[nodiscard]] bool isValid() const { return m_fd >= 0; }

    // Reads the interrupts that arrived, at once rather than on the event loop's next turn, and
    // signals `interrupted` when there were any.
    void drain();

Q_SIGNALS:
    // Once per batch of interrupts read.
    void interrupted();

private:
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace Corvick
