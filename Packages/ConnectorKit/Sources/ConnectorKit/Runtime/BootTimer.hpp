// A one-shot timer on CLOCK_BOOTTIME, which keeps counting while the machine sleeps.
#pragma once

#include <QObject>

namespace ConnectorKit {

class BootTimer : public QObject
{
    Q_OBJECT
public:
    // Arms the timer for `seconds` (at least one nanosecond). Throws std::runtime_error when the
    // kernel refuses a timerfd.
    explicit BootTimer(double seconds, QObject *parent = nullptr);
    ~BootTimer() override;
    [[nodiscard]] bool hasFired() const { return fired_; }

    // A timer descriptor with its notifier; kept for the thread's next timer once this one ends.
    struct Slot;

signals:
    void fired();

private:
    bool fired_ = false;
    Slot *slot_ = nullptr;
};

} // namespace ConnectorKit
