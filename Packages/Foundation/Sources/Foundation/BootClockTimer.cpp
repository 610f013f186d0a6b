// Boot-clock timers over timerfd.
#include "Foundation/BootClockTimer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace Foundation::BootClockTimer {

int open()
{
    return ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
}

void arm(int timer, double seconds)
{
    // Clamp to what a timespec holds comfortably; no wait of ours is anywhere near this long.
    const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 1e-9, 1e9) : 1e9;
    itimerspec spec{};
    spec.it_value.tv_sec = time_t(std::floor(clamped));
    spec.it_value.tv_nsec = long((clamped - std::floor(clamped)) * 1e9);
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1;
    ::timerfd_settime(timer, 0, &spec, nullptr);
}

bool takeExpiry(int timer)
{
    std::uint64_t expirations = 0;
    return ::read(timer, &expirations, sizeof expirations) == sizeof expirations;
}

void close(int timer)
{
    ::close(timer);
}

} // namespace Foundation::BootClockTimer
