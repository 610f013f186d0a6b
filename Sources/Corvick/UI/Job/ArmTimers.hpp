// The approve button's two timers behind one seam: the single-shot lapse of an arm and the
// 0.1-second redraw while armed. The program uses Qt timers; tests fire them by hand.
#pragma once

#include <functional>
#include <memory>

namespace Corvick::Job {

class ArmTimer
{
public:
    virtual ~ArmTimer() = default;
    // (Re)starts the timer; `fire` runs when it elapses (every interval for a repeating timer).
    virtual void start(int msec, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isActive() const = 0;
};

class TimerSource
{
public:
    virtual ~TimerSource() = default;
    // A single-shot timer on a precise clock (a coarse one may fire up to 5 % early).
    [[nodiscard]] virtual std::unique_ptr<ArmTimer> singleShot() = 0;
    [[nodiscard]] virtual std::unique_ptr<ArmTimer> repeating() = 0;
    // Qt's timers on the calling thread's event loop.
    [[nodiscard]] static TimerSource &system();
};

} // namespace Corvick::Job
