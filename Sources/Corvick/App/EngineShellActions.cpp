// The shell's requests over the engine.
#include "Corvick/App/EngineShellActions.hpp"

#include "Corvick/Engine/Engine.hpp"

#include <QLoggingCategory>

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
    // The notification actions land with the engine's agent jobs.
    qInfo().noquote() << "Action" << action << "for job" << loopID << "is not available in this build";
}

void EngineShellActions::runAgent(const QString &loopID, const QString &runner)
{
    qInfo().noquote() << "Agent run" << runner << "for job" << loopID << "is not available in this build";
}

void EngineShellActions::reject(const QString &loopID, const QString &stepID)
{
    qInfo().noquote() << "Reject of" << stepID << "on job" << loopID << "is not available in this build";
}

void EngineShellActions::queueReevaluation(const QString &loopID, bool force)
{
    m_engine.queueReevaluation(loopID, force);
}

} // namespace Corvick
