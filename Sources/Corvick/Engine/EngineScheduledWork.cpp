// The engine's operations for scheduled work, agent jobs and alerts, as the cycle and the timers
// call them. They do nothing yet: the alerts and scheduled-work subsystem fills them in.
#include "Corvick/Engine/Engine.hpp"

namespace Corvick {

QCoro::Task<void> Engine::releaseScheduledWork(QDateTime now)
{
    Q_UNUSED(now);
    co_return;
}

void Engine::armScheduledRelease() {}

void Engine::startDueComposerTasks() {}

void Engine::claudeDown(const QString &error)
{
    Q_UNUSED(error);
}

QCoro::Task<void> Engine::checkCalendar(Config config, TriageRequest request)
{
    if (!m_parts.calendar)
        co_return;
    QCoro::Task<void> check = m_parts.calendar(std::move(config), std::move(request));
    co_await std::move(check);
}

void Engine::queueReevaluation(const QString &loopID, bool force)
{
    Q_UNUSED(loopID);
    Q_UNUSED(force);
}

void Engine::renotify(const Config &config)
{
    Q_UNUSED(config);
}

} // namespace Corvick
