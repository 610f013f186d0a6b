// The Routines page's requests over the engine.
#include "Corvick/App/EngineRoutineActions.hpp"

#include "Corvick/Engine/Engine.hpp"
#include "CorvickCore/Gateway/BatchApproval.hpp"
#include "CorvickCore/Routines/RoutineStore.hpp"

namespace Corvick {

QList<BatchGroup> EngineRoutineActions::batchGroups()
{
    return BatchApproval::batchGroups(m_engine.gateway());
}

QCoro::Task<QList<BatchResult>> EngineRoutineActions::approveBatch(QList<Step> shown)
{
    co_return co_await BatchApproval::approveBatch(&m_engine.gateway(), BatchApproval::Shown::of(shown),
                                                   m_engine.appSenders());
}

void EngineRoutineActions::updateRoutine(const PolicyKit::Routine &routine, const QTimeZone &zone)
{
    RoutineStore::updateRoutine(m_engine.store(), routine, zone);
    m_engine.armScheduledRelease();
}

} // namespace Corvick
