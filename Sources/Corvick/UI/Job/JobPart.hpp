// What every controller of the job page's inspector, rail and composer starts from: the job actions
// it works over (and their store), the job it shows and the page's current step, and one rebuild per
// event-loop turn after the store changes.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Corvick {
class Store;
} // namespace Corvick

namespace Corvick::Job {

class JobPart : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    /// @brief The job actions; set once by the page.
    Q_PROPERTY(Corvick::JobActions *actions READ actions WRITE setActions NOTIFY actionsChanged)
    /// @brief The shown job's identifier.
    Q_PROPERTY(QString loopID READ loopID WRITE setLoopID NOTIFY loopIDChanged)
    /// @brief The page's current step (the draft under approval), "" for none.
    Q_PROPERTY(QString currentStepID READ currentStepID WRITE setCurrentStepID NOTIFY currentStepIDChanged)

public:
    explicit JobPart(QObject *parent = nullptr);
    ~JobPart() override;

    [[nodiscard]] JobActions *actions() const;
    void setActions(JobActions *actions);
    [[nodiscard]] QString loopID() const { return m_loopID; }
    void setLoopID(const QString &loopID);
    [[nodiscard]] QString currentStepID() const { return m_currentStepID; }
    void setCurrentStepID(const QString &stepID);
    // Dates and wait lines are worded in the owner's zone; the system's unless a test sets one.
    void setZone(const QTimeZone &zone);
    [[nodiscard]] const QTimeZone &zone() const { return m_zone; }

    // C++ set-up in one call (tests, the page's own code).
    void attach(JobActions &actions, const QString &loopID);

    /// @brief Rebuilds now; the store's signals do it once per event-loop turn.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void actionsChanged();
    void loopIDChanged();
    void currentStepIDChanged();

protected:
    // Recomputes everything shown from the store; called with actions set.
    virtual void rebuild() = 0;
    void scheduleRefresh();

    [[nodiscard]] Store *store() const;
    // The shown job as the store holds it now, or none.
    [[nodiscard]] std::optional<Loop> loop() const;
    // Why nothing would take the owner's instruction for an agent now (no store or job, a
    // read-only store, setup not finished), or none when it can go ahead.
    [[nodiscard]] std::optional<QString> agentRefusal() const;

private:
    // Either may go before the page does.
    QPointer<JobActions> m_actions;
    QPointer<Store> m_store;
    QString m_loopID;
    QString m_currentStepID;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QTimer m_refreshTimer;
    QList<QMetaObject::Connection> m_storeConnections;
};

} // namespace Corvick::Job
