// A monotonic clock with one-shot timers, for controllers whose rules are timed (dictation's
// tick, pause and grace second). Tests drive a manual one and fire due timers in order.
#pragma once

#include <QtGlobal>

#include <functional>

namespace Corvick {

class TimeSource
{
public:
    virtual ~TimeSource() = default;
    // Milliseconds on a monotonic clock: a change of the wall clock does not move it.
    [[nodiscard]] virtual qint64 nowMs() const = 0;
    // Calls `fire` once, on this thread, `delayMs` from now unless cancelled first. The id is never 0.
    virtual quint64 after(qint64 delayMs, std::function<void()> fire) = 0;
    // Forgets a timer; an id that already fired or was never made is ignored.
    virtual void cancel(quint64 id) = 0;

    // QElapsedTimer and QTimer on the main thread.
    [[nodiscard]] static TimeSource &system();
};

} // namespace Corvick
