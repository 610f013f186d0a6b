// The shared snapshot of open jobs.
#include "Corvick/UI/Shell/OpenJobsSnapshot.hpp"

#include "CorvickCore/Store/Store.hpp"

#include <algorithm>

namespace Corvick {

OpenJobsSnapshot::OpenJobsSnapshot(Store &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    m_endOfTurn.setSingleShot(true);
    m_endOfTurn.setInterval(0);
    connect(&m_endOfTurn, &QTimer::timeout, this, &OpenJobsSnapshot::retake);
    // Jobs and steps are what the lists are made of; the freshness and send-attempt records are
    // the other changes both readers follow. Which jobs are open also moves with the clock (a
    // snooze ends), so the lists are taken again on those too, as the readers did on their own.
    for (auto signal :
         {&Store::loopsChanged, &Store::stepsChanged, &Store::freshnessChanged, &Store::sendAttemptsChanged})
        connect(&store, signal, this, &OpenJobsSnapshot::storeChanged);
    // The check's last changes are shown as it ends, not a turn later.
    connect(&store, &Store::checkingChanged, this, [this] {
        if (!m_store.checking() && m_endOfTurn.isActive())
            retake();
    });
    take();
}

void OpenJobsSnapshot::take()
{
    m_open = m_store.openFlags();
    m_needsApproval = m_store.needsApprovalAmong(m_open);
}

QList<Loop> OpenJobsSnapshot::needsApproval(qsizetype limit) const
{
    QList<Loop> first;
    for (qsizetype i = 0; i < std::min(limit, m_needsApproval.size()); ++i)
        first.append(m_open.at(m_needsApproval.at(i)));
    return first;
}

void OpenJobsSnapshot::storeChanged()
{
    // Outside a check a change is the owner's own (an approval, a snooze) and shows at once; a
    // check's changes come in runs, each of which would sort every open job again.
    if (m_store.checking()) {
        if (!m_endOfTurn.isActive())
            m_endOfTurn.start();
    } else {
        retake();
    }
}

void OpenJobsSnapshot::retake()
{
    m_endOfTurn.stop();
    take();
    Q_EMIT changed();
}

} // namespace Corvick
