// A one-shot timer on CLOCK_BOOTTIME, which keeps counting while the machine sleeps.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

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
signals:
    void fired();

private:
    int fd_ = -1;
    bool fired_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace ConnectorKit
