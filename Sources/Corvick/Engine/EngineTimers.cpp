// Starting the engine: the poll timer, the 5-second release timer, the wake handler and the
// first cycle. Every tick starts one task; ticks are not serialised.
#include "Corvick/Engine/Engine.hpp"

#include "Corvick/Engine/EngineLog.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Platform/WakeSource.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <limits>

namespace Corvick {

namespace {

// The bodies the timers and the wake start; each catches everything, since a task started and
// dropped would lose its exception.
QCoro::Task<void> cycleTask(QPointer<Engine> engine)
{
    if (!engine)
        co_return;
    QCoro::Task<void> cycle = engine->cycle();
    co_await std::move(cycle);
}

// The release pass, then the one-shot timer armed again.
QCoro::Task<void> releasePass(QPointer<Engine> engine)
{
    if (!engine)
        co_return;
    const QDateTime now = engine->store().clock().now();
    QCoro::Task<void> pass = engine->releaseScheduledWork(now);
    co_await std::move(pass);
    if (engine)
        engine->armScheduledRelease();
}

QCoro::Task<void> releaseTask(QPointer<Engine> engine)
{
    try {
        QCoro::Task<void> pass = releasePass(engine);
        co_await std::move(pass);
    } catch (...) {
        qCWarning(engineLog) << "release pass failed:" << describeError(std::current_exception());
    }
}

QCoro::Task<void> wakeTask(QPointer<Engine> engine)
{
    try {
        if (!engine)
            co_return;
        QCoro::Task<void> cycle = engine->cycle();
        co_await std::move(cycle);
        QCoro::Task<void> pass = releasePass(engine);
        co_await std::move(pass);
    } catch (...) {
        qCWarning(engineLog) << "wake check failed:" << describeError(std::current_exception());
    }
}

} // namespace

void Engine::start()
{
    if (!canRun())
        return;
    if (m_started)
        return;
    m_started = true;
    schedule();
    m_releaseTimer = new QTimer(this);
    m_releaseTimer->setInterval(5000);
    connect(m_releaseTimer, &QTimer::timeout, this, &Engine::releaseTick);
    m_releaseTimer->start();
    if (m_parts.wake) {
        QPointer<Engine> self(this);
        m_watchingWakes = m_parts.wake->watch(this, [self] {
            if (self)
                self->wakeTick();
        });
    }
    armScheduledRelease();
    cycleTask(QPointer<Engine>(this));
}

void Engine::schedule()
{
    if (!canRun())
        return;
    delete m_timer;
    // The configuration never yields less than 30 seconds; only the top needs a bound here.
    constexpr qint64 maxSeconds = std::numeric_limits<int>::max() / 1000;
    const int interval = static_cast<int>(std::min(m_store.config().pollSeconds, maxSeconds) * 1000);
    m_timer = new QTimer(this);
    m_timer->setInterval(interval);
    connect(m_timer, &QTimer::timeout, this, &Engine::pollTick);
    m_timer->start();
}

void Engine::pollTick()
{
    cycleTask(QPointer<Engine>(this));
}

void Engine::releaseTick()
{
    if (!canRun())
        return;
    if (m_store.isDemoData() || m_store.paused() || m_store.readOnly())
        return;
    offerAwaitingDrafts(m_store.clock().now());
    releaseTask(QPointer<Engine>(this));
}

void Engine::offerAwaitingDrafts(const QDateTime &now)
{
    // A copy: a hold saves the store, and the offers walk the steps as the tick found them.
    if (m_parts.gateway)
        m_parts.gateway->offerAwaitingDrafts(gateway(), QList<Step>(m_store.steps()), now);
}

void GatewayPort::offerAwaitingDrafts(Gateway &gateway, const QList<Step> &steps, const QDateTime &now)
{
    for (const Step &step : steps) {
        if (step.kind != StepKind::draft || !step.awaitsApproval())
            continue;
        try {
            holdIfAutoSendable(gateway, step.id, now);
        } catch (...) {
            // One step's refusal does not hold back the others.
        }
    }
}

void Engine::wakeTick()
{
    ++m_wakeGeneration;
    wakeTask(QPointer<Engine>(this));
}

} // namespace Corvick
