// The shared wiring of the job page's controllers.
#include "Corvick/UI/Job/JobPart.hpp"

#include "Corvick/Engine/Engine.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick::Job {

JobPart::JobPart(QObject *parent)
    : QObject(parent)
{
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &JobPart::refresh);
}

JobPart::~JobPart() = default;

QObject *JobPart::storeObject() const
{
    return m_storeObject.data();
}

void JobPart::setStoreObject(QObject *object)
{
    Store *store = qobject_cast<Store *>(object);
    if (store == this->store())
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_storeConnections))
        disconnect(connection);
    m_storeConnections.clear();
    m_store = store;
    m_storeObject = store;
    if (store) {
        for (auto signal :
             {&Store::loopsChanged, &Store::stepsChanged, &Store::heldSendsChanged, &Store::runsChanged,
              &Store::proposedRulesChanged, &Store::conversationsChanged, &Store::setupCompletedAtChanged})
            m_storeConnections.append(connect(store, signal, this, &JobPart::scheduleRefresh));
    }
    Q_EMIT storeChanged();
    scheduleRefresh();
}

QObject *JobPart::engineObject() const
{
    return m_engineObject.data();
}

void JobPart::setEngineObject(QObject *object)
{
    Engine *engine = qobject_cast<Engine *>(object);
    if (engine == this->engine())
        return;
    m_engine = engine;
    m_engineObject = engine;
    Q_EMIT engineChanged();
    scheduleRefresh();
}

void JobPart::setLoopID(const QString &loopID)
{
    if (loopID == m_loopID)
        return;
    m_loopID = loopID;
    Q_EMIT loopIDChanged();
    scheduleRefresh();
}

void JobPart::setCurrentStepID(const QString &stepID)
{
    if (stepID == m_currentStepID)
        return;
    m_currentStepID = stepID;
    Q_EMIT currentStepIDChanged();
    scheduleRefresh();
}

void JobPart::setZone(const QTimeZone &zone)
{
    m_zone = zone;
    scheduleRefresh();
}

void JobPart::attach(Store &store, Engine *engine, const QString &loopID)
{
    setEngineObject(engine);
    setLoopID(loopID);
    setStoreObject(&store);
    refresh();
}

void JobPart::refresh()
{
    m_refreshTimer.stop();
    if (store())
        rebuild();
}

void JobPart::scheduleRefresh()
{
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

std::optional<Loop> JobPart::loop() const
{
    if (!store())
        return std::nullopt;
    const std::optional<qsizetype> index = m_store->index(m_loopID);
    if (!index)
        return std::nullopt;
    return m_store->loops().at(*index);
}

} // namespace Corvick::Job
