// The shell's requests over the engine.
#include "Corvick/App/EngineShellActions.hpp"

#include "Corvick/Engine/Engine.hpp"

namespace Corvick {

namespace {

QCoro::Task<void> runCycle(Engine &engine)
{
    co_await engine.cycle();
}

} // namespace

void EngineShellActions::checkNow()
{
    m_engine.runBeside(runCycle(m_engine));
}

void EngineShellActions::handle(const QString &loopID, const QString &action)
{
    m_engine.handle(loopID, action);
}

void EngineShellActions::runAgent(const QString &loopID, const QString &runner)
{
    m_engine.runAgent(loopID, runner);
}

void EngineShellActions::reject(const QString &loopID, const QString &stepID)
{
    m_engine.reject(loopID, stepID);
}

void EngineShellActions::queueReevaluation(const QString &loopID, bool force)
{
    m_engine.queueReevaluation(loopID, force);
}

} // namespace Corvick
