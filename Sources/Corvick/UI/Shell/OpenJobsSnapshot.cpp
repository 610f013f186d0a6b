// The shared snapshot of open jobs.
#include "Corvick/UI/Shell/OpenJobsSnapshot.hpp"

#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

OpenJobsSnapshot::OpenJobsSnapshot(Store &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    // Jobs and steps are what the lists are made of; the freshness and send-attempt records are
    // the other changes both readers follow. Which jobs are open also moves with the clock (a
    // snooze ends), so the lists are taken again on those too, as the readers did on their own.
    for (auto signal :
         {&Store::loopsChanged, &Store::stepsChanged, &Store::freshnessChanged, &Store::sendAttemptsChanged})
        connect(&store, signal, this, &OpenJobsSnapshot::retake);
    m_open = m_store.openFlags();
    m_needsApproval = m_store.needsApproval();
}

void OpenJobsSnapshot::retake()
{
    m_open = m_store.openFlags();
    m_needsApproval = m_store.needsApproval();
    Q_EMIT changed();
}

} // namespace Corvick
