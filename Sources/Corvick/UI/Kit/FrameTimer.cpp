#include "Corvick/UI/Kit/FrameTimer.hpp"

#include "Corvick/UI/Kit/Theme.hpp"

#include <QQuickWindow>

namespace Corvick::Kit {

FrameTimer::FrameTimer(QQuickItem *item, int intervalMs, std::function<void()> tick)
    : QObject(item)
    , m_item(item)
    , m_tick(std::move(tick))
    , m_interval(intervalMs)
{
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_item->window() || !m_item->window()->isExposed()) {
            return;
        }
        if (m_tick) {
            m_tick();
        } else {
            m_item->update();
        }
    });
    connect(Theme::instance(), &Theme::reduceMotionChanged, this, [this] {
        refresh();
        m_item->update(); // the still frame differs from a moving one
    });
}

void FrameTimer::refresh()
{
    const bool run = !m_held && m_item->isVisible() && m_item->window() && !Theme::instance()->reduceMotion();
    if (run == m_timer.isActive()) {
        return;
    }
    if (run) {
        m_timer.start(m_interval);
    } else {
        m_timer.stop();
    }
    emit runningChanged();
}

void FrameTimer::setHeld(bool held)
{
    m_held = held;
    refresh();
}

void FrameTimer::nextTickIn(int ms)
{
    if (m_timer.isActive()) {
        m_timer.start(ms);
    }
}

} // namespace Corvick::Kit
