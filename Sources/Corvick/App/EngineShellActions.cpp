// The shell's requests over the engine.
#include "Corvick/App/EngineShellActions.hpp"

#include "Corvick/Engine/Engine.hpp"
#include "CorvickCore/Alerts/JobStoreActions.hpp"
#include "CorvickCore/Store/Store.hpp"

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

void EngineShellActions::markSeen(const QString &loopID)
{
    Store &store = m_engine.store();
    if (const std::optional<qsizetype> position = store.index(loopID)) {
        JobStoreActions::markSeen(store, *position);
        store.save();
    }
}

void EngineShellActions::markTodaySeen()
{
    JobStoreActions::markTodaySeen(m_engine.store());
}

void EngineShellActions::recordSourceFailure(const QString &sourceID, const QString &error)
{
    m_engine.store().recordFreshness(sourceID, error);
}

} // namespace Corvick
