// The small contracts through which the recipe library reaches the world besides HTTP: where
// secrets come from, how the runner waits between attempts, and where its diagnostic lines go.
#pragma once

#include "ConnectorKit/Runtime/Cancellation.hpp"

#include <QString>
#include <qcoro/qcorotask.h>

namespace ConnectorKit {

class SecretProvider
{
public:
    virtual ~SecretProvider() = default;
    // The secret stored under `slot`; fails with the provider's own error, which callers pass on.
    virtual QCoro::Task<QString> secret(QString slot) = 0;
};

class Sleeper
{
public:
    virtual ~Sleeper() = default;
    // Waits `seconds`; throws Cancelled at once when `cancel` fires.
    virtual QCoro::Task<void> sleep(double seconds, CancelToken cancel) = 0;
};

class ConnectorLog
{
public:
    virtual ~ConnectorLog() = default;
    virtual void record(const QString &line) = 0;
    // False for a log that drops every line: its callers then need not make them.
    [[nodiscard]] virtual bool keepsLines() const { return true; }
};

// Sleeps on CLOCK_BOOTTIME (a timerfd watched by the calling thread's event loop), so time spent
// suspended counts; the steady clocks Qt's timers use stop during suspend.
class TaskSleeper : public Sleeper
{
public:
    QCoro::Task<void> sleep(double seconds, CancelToken cancel) override;
};

class SilentLog : public ConnectorLog
{
public:
    void record(const QString &) override {}
    [[nodiscard]] bool keepsLines() const override { return false; }
};

} // namespace ConnectorKit
