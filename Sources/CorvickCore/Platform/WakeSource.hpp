// WakeSource: tells the program when the computer wakes from sleep, so that it checks again at
// once instead of waiting for its next poll.
#pragma once

#include <QObject>

#include <functional>

namespace Corvick {

class WakeSource
{
public:
    virtual ~WakeSource() = default;
    // Calls `onWake` on the main thread after every wake from sleep, for as long as `context`
    // lives. Returns false when wakes cannot be watched here; nothing is called then.
    virtual bool watch(QObject *context, std::function<void()> onWake) = 0;
};

} // namespace Corvick
