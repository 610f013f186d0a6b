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

} // namespace Corvick
