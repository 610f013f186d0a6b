// The time source of the core, so that tests can set the time.
#pragma once

#include <QDateTime>

namespace Corvick {

class Clock
{
public:
    virtual ~Clock() = default;
    // The current instant in UTC.
    [[nodiscard]] virtual QDateTime now() const = 0;
    // The system clock, shared by every part of the program.
    [[nodiscard]] static Clock &system();
};

// A clock that stands still until told otherwise.
class ManualClock : public Clock
{
public:
    explicit ManualClock(QDateTime start)
        : m_now(start.toUTC())
    {
    }
    [[nodiscard]] QDateTime now() const override { return m_now; }
    void set(const QDateTime &instant) { m_now = instant.toUTC(); }
    void advanceSeconds(qint64 seconds) { m_now = m_now.addSecs(seconds); }

private:
    QDateTime m_now;
};

} // namespace Corvick
