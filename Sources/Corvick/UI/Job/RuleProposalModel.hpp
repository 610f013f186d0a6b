// One proposed playbook rule put before the owner: keep the approach for a chosen scope, or dismiss
// it. Stands alone so any screen can show a proposal by its identifier (the job rail, the learned
// and people screens); it follows the store and reports the proposal gone once it is decided.
#pragma once

#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Corvick {
class Store;
} // namespace Corvick

namespace Corvick::Job {

class RuleProposalModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief The job actions whose store holds the proposal.
    Q_PROPERTY(Corvick::JobActions *actions READ actions WRITE setActions NOTIFY actionsChanged)
    /// @brief The proposal's identifier.
    Q_PROPERTY(QString ruleID READ ruleID WRITE setRuleID NOTIFY ruleIDChanged)
    /// @brief True while the store holds the proposal with status "proposed".
    Q_PROPERTY(bool present READ present NOTIFY proposalChanged)
    /// @brief The approach in a few words.
    Q_PROPERTY(QString text READ text NOTIFY proposalChanged)
    /// @brief What it does.
    Q_PROPERTY(QString action READ action NOTIFY proposalChanged)
    /// @brief The "Use for" options: "This job only" or "Choose a scope", then one per scope choice.
    Q_PROPERTY(QStringList options READ options NOTIFY proposalChanged)
    /// @brief The chosen option; 0 is the first.
    Q_PROPERTY(int scopeIndex READ scopeIndex WRITE setScopeIndex NOTIFY scopeIndexChanged)
    /// @brief "Keep this approach" can act (not for an unscoped choice of a proposal without a job).
    Q_PROPERTY(bool keepEnabled READ keepEnabled NOTIFY scopeIndexChanged)
    /// @brief The last refused keep's sentence; "" for none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    explicit RuleProposalModel(QObject *parent = nullptr);

    [[nodiscard]] JobActions *actions() const { return m_actions.data(); }
    void setActions(JobActions *actions);
    [[nodiscard]] QString ruleID() const { return m_ruleID; }
    void setRuleID(const QString &ruleID);
    [[nodiscard]] bool present() const { return m_rule.has_value(); }
    [[nodiscard]] QString text() const { return m_rule ? m_rule->text : QString(); }
    [[nodiscard]] QString action() const { return m_rule ? m_rule->action : QString(); }
    [[nodiscard]] QStringList options() const;
    [[nodiscard]] int scopeIndex() const { return m_scopeIndex; }
    void setScopeIndex(int index);
    [[nodiscard]] bool keepEnabled() const;
    [[nodiscard]] QString error() const { return m_error; }

    /// @brief "Keep this approach": option 0 closes the proposal for this job alone; any other
    /// option stores the rule for that scope, or shows why the store refused.
    Q_INVOKABLE void keep();
    /// @brief "Dismiss": closes the proposal; never reports anything.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void actionsChanged();
    void ruleIDChanged();
    void proposalChanged();
    void scopeIndexChanged();
    void errorChanged();

private:
    void reload();
    [[nodiscard]] Store *store() const;

    QPointer<JobActions> m_actions;
    QPointer<Store> m_store;
    QMetaObject::Connection m_connection;
    QString m_ruleID;
    std::optional<ProposedRule> m_rule;
    int m_scopeIndex = 0;
    QString m_error;
};

} // namespace Corvick::Job
