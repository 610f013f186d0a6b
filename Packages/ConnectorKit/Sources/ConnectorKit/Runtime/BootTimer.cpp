#include "ConnectorKit/Runtime/BootTimer.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace ConnectorKit {

namespace {
// Timer descriptors of this thread that no timer holds: every request of a listing arms
// a timer, and making and closing a descriptor each time costs two system calls.
class IdleTimers
{
public:
    ~IdleTimers()
    {
        for (const int fd : fds_)
            ::close(fd);
    }
    int take()
    {
        if (fds_.empty())
            return ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
        const int fd = fds_.back();
        fds_.pop_back();
        return fd;
    }
    // Kept as it is, or closed when enough are kept: an expiry nobody read is cleared when the
    // next timer arms it.
    void give(int fd)
    {
        if (fds_.size() < maxKept)
            fds_.push_back(fd);
        else
            ::close(fd);
    }

private:
    static constexpr size_t maxKept = 16;
    std::vector<int> fds_;
};

IdleTimers &idleTimers()
{
    static thread_local IdleTimers timers;
    return timers;
}
} // namespace

BootTimer::BootTimer(double seconds, QObject *parent) : QObject(parent)
{
    fd_ = idleTimers().take();
    if (fd_ < 0)
        throw std::runtime_error("timerfd_create failed");
    // Clamp to what a timespec holds comfortably; no wait of ours is anywhere near this long.
    const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 1e-9, 1e9) : 1e9;
    itimerspec spec{};
    spec.it_value.tv_sec = time_t(std::floor(clamped));
    spec.it_value.tv_nsec = long((clamped - std::floor(clamped)) * 1e9);
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1;
    ::timerfd_settime(fd_, 0, &spec, nullptr);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        std::uint64_t expirations = 0;
        if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations)
            return;
        notifier_->setEnabled(false);
        fired_ = true;
        emit fired();
    });
}

BootTimer::~BootTimer()
{
    notifier_.reset();
    if (fd_ >= 0)
        idleTimers().give(fd_);
}

} // namespace ConnectorKit
