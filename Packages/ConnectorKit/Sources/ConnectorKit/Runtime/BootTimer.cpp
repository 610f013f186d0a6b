#include "ConnectorKit/Runtime/BootTimer.hpp"

#include "Foundation/BootClockTimer.hpp"

#include <QSocketNotifier>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ConnectorKit {

struct BootTimer::Slot
{
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    // The timer armed on the descriptor; none while the slot is idle.
    BootTimer *owner = nullptr;

    // Reads the expiry off the descriptor and tells the timer holding it, once.
    void onReadable()
    {
        if (!Foundation::BootClockTimer::takeExpiry(fd) || !owner || owner->fired_)
            return;
        owner->fired_ = true;
        emit owner->fired();
    }
};

namespace {
// Timer descriptors of this thread that no timer holds, each with its notifier: every request of
// a listing arms a timer, and making and closing a descriptor costs two system calls, while
// watching one and letting it go again each make the event loop wake up. The notifiers stay
// enabled: an idle descriptor is disarmed or expired, and an expiry nobody waits for is read and
// dropped (or cleared when the next timer arms the descriptor).
class IdleTimers
{
public:
    ~IdleTimers()
    {
        for (BootTimer::Slot *slot : slots_) {
            slot->notifier.reset();
            Foundation::BootClockTimer::close(slot->fd);
            delete slot;
        }
    }
    BootTimer::Slot *take()
    {
        if (!slots_.empty()) {
            BootTimer::Slot *slot = slots_.back();
            slots_.pop_back();
            return slot;
        }
        const int fd = Foundation::BootClockTimer::open();
        if (fd < 0)
            return nullptr;
        auto *slot = new BootTimer::Slot{fd, std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read), nullptr};
        QObject::connect(slot->notifier.get(), &QSocketNotifier::activated, slot->notifier.get(),
                         [slot] { slot->onReadable(); });
        return slot;
    }
    // Kept as it is, or let go when enough are kept (its notifier later: it may be the one
    // emitting right now).
    void give(BootTimer::Slot *slot)
    {
        slot->owner = nullptr;
        if (slots_.size() < maxKept) {
            slots_.push_back(slot);
            return;
        }
        slot->notifier->setEnabled(false);
        slot->notifier.release()->deleteLater();
        Foundation::BootClockTimer::close(slot->fd);
        delete slot;
    }

private:
    static constexpr size_t maxKept = 16;
    std::vector<BootTimer::Slot *> slots_;
};

IdleTimers &idleTimers()
{
    static thread_local IdleTimers timers;
    return timers;
}
} // namespace

BootTimer::BootTimer(double seconds, QObject *parent)
    : QObject(parent)
{
    slot_ = idleTimers().take();
    if (!slot_)
        throw std::runtime_error("timerfd_create failed");
    slot_->owner = this;
    Foundation::BootClockTimer::arm(slot_->fd, seconds);
}

BootTimer::~BootTimer()
{
    idleTimers().give(slot_);
}

} // namespace ConnectorKit
