// One-shot timers on the clock that keeps counting while the computer sleeps, each a descriptor a
// socket notifier can watch.
#pragma once

namespace Foundation::BootClockTimer {

// A new timer, disarmed; -1 when the system refuses one.
[[nodiscard]] int open();
// Arms `timer` to expire once after `seconds` (at least a nanosecond, at most 10^9 s; a value that
// is not finite counts as the most).
void arm(int timer, double seconds);
// Reads an expiry off `timer`; whether there was one.
[[nodiscard]] bool takeExpiry(int timer);
void close(int timer);

} // namespace Foundation::BootClockTimer
