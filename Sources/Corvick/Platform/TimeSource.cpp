// The program's time source: QElapsedTimer for the monotonic clock, one QTimer per pending timer.
#include "Corvick/Platform/TimeSource.hpp"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <map>

namespace Corvick {
namespace {

class SystemTimeSource final : public TimeSource
{
public:
    SystemTimeSource() { m_clock.start(); }

    [[nodiscard]] qint64 nowMs() const override { return m_clock.elapsed(); }

    quint64 after(qint64 delayMs, std::function<void()> fire) override
    {
        const quint64 id = m_next++;
        auto *timer = new QTimer(&m_owner);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, &m_owner, [this, id, fire = std::move(fire)] {
            // Forget the timer before firing: the callback may schedule or cancel others.
            cancel(id);
            fire();
        });
        m_timers.emplace(id, timer);
        timer->start(int(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
        return id;
    }

    void cancel(quint64 id) override
    {
        const auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        it->second->stop();
        it->second->deleteLater();
        m_timers.erase(it);
    }

private:
    QElapsedTimer m_clock;
    QObject m_owner;
    std::map<quint64, QTimer *> m_timers;
    quint64 m_next = 1;
};

} // namespace

TimeSource &TimeSource::system()
{
    static SystemTimeSource source;
    return source;
}

} // namespace Corvick
