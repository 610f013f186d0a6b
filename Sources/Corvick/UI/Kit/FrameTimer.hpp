// The clock of a clock-driven indicator: it ticks only while its item is visible, on a window and
// motion is allowed, and a tick repaints only while the window is exposed, so a hidden or still
// indicator schedules nothing. A tick repaints the whole item, or calls `tick` when one is given
// (an indicator that knows which part of it moved repaints only that; one that knows when it next
// moves says so with `nextTickIn`).
#pragma once

#include <QObject>
#include <QQuickItem>
#include <QTimer>

#include <functional>

namespace Corvick::Kit {

class FrameTimer : public QObject
{
    Q_OBJECT
public:
    FrameTimer(QQuickItem *item, int intervalMs, std::function<void()> tick = {});

    [[nodiscard]] bool running() const { return m_timer.isActive(); }
    // Re-decides after the item's visibility or window changed (call from itemChange).
    void refresh();
    // A held clock does not tick, wherever its item is shown (an indicator drawn still on purpose).
    void setHeld(bool held);
    // The next tick comes `ms` from now instead of after the interval (the ticks after it keep
    // this spacing until told otherwise); nothing while the clock is stopped.
    void nextTickIn(int ms);

signals:
    void runningChanged();

private:
    QQuickItem *m_item;
    std::function<void()> m_tick;
    int m_interval;
    bool m_held = false;
    QTimer m_timer;
};

} // namespace Corvick::Kit
