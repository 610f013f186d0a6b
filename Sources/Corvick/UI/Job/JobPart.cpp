// The shared wiring of the job page's controllers.
#include "Corvick/UI/Job/JobPart.hpp"

#include "CorvickCore/ScreenPorts/JobActions.hpp"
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

void JobPart::setActions(JobActions *actions)
{
    if (actions == m_actions.data())
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_storeConnections))
        disconnect(connection);
    m_storeConnections.clear();
    m_actions = actions;
    m_store = actions ? &actions->store() : nullptr;
    if (Store *store = m_store.data()) {
        for (auto signal :
             {&Store::loopsChanged, &Store::stepsChanged, &Store::heldSendsChanged, &Store::runsChanged,
              &Store::proposedRulesChanged, &Store::conversationsChanged, &Store::setupCompletedAtChanged})
            m_storeConnections.append(connect(store, signal, this, &JobPart::scheduleRefresh));
    }
    Q_EMIT actionsChanged();
    scheduleRefresh();
}

Store *JobPart::store() const
{
    return m_store.data();
}

JobActions *JobPart::actions() const
{
    return m_actions.data();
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

void JobPart::attach(JobActions &actions, const QString &loopID)
{
    setLoopID(loopID);
    setActions(&actions);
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
    const std::optional<qsizetype> index = store()->index(m_loopID);
    if (!index)
        return std::nullopt;
    return store()->loops().at(*index);
}

std::optional<QString> JobPart::agentRefusal() const
{
    if (!store())
        return QStringLiteral("Job unavailable");
    if (store()->readOnly())
        return store()->readOnlyReason().value_or(QStringLiteral("Read only"));
    if (!loop())
        return QStringLiteral("Job unavailable");
    if (!actions() || !actions()->canRun())
        return QStringLiteral("Finish setup first.");
    return std::nullopt;
}

} // namespace Corvick::Job
