// Qt's timers behind the approve button's timer seam.
#include "Corvick/UI/Job/ArmTimers.hpp"

#include <QTimer>

namespace Corvick::Job {

namespace {

// Wraps a QTimer so that start() stores a callback and the timeout runs a copy of it. The source
// below builds a new timer for each request and gives it to the caller, while system() returns one
// source shared by the whole process.
class QtArmTimer : public ArmTimer
{
public:
    explicit QtArmTimer(bool single)
    {
        m_timer.setSingleShot(single);
        m_timer.setTimerType(single ? Qt::PreciseTimer : Qt::CoarseTimer);
        // The captured this stays valid because the sender is a member: the connection goes when
        // the object does.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The callback may restart or stop this timer: call a copy.
            const std::function<void()> fire = m_fire;
            if (fire)
                fire();
        });
    }
    void start(int msec, std::function<void()> fire) override
    {
        // Stored before the timer starts, so no timeout runs an earlier callback.
        m_fire = std::move(fire);
        m_timer.start(msec);
    }
    void stop() override { m_timer.stop(); }
    [[nodiscard]] bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

class QtTimerSource : public TimerSource
{
public:
    std::unique_ptr<ArmTimer> singleShot() override { return std::make_unique<QtArmTimer>(true); }
    std::unique_ptr<ArmTimer> repeating() override { return std::make_unique<QtArmTimer>(false); }
};

} // namespace

TimerSource &TimerSource::system()
{
    static QtTimerSource source;
    return source;
}

} // namespace Corvick::Job
