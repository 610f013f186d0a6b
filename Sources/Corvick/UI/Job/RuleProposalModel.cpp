// A proposal's options, keep and dismiss.
#include "Corvick/UI/Job/RuleProposalModel.hpp"

#include "Corvick/UI/Job/JobLabels.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"

namespace Corvick::Job {

RuleProposalModel::RuleProposalModel(QObject *parent)
    : QObject(parent)
{
}

void RuleProposalModel::setActions(JobActions *actions)
{
    if (actions == m_actions.data())
        return;
    disconnect(m_connection);
    m_actions = actions;
    m_store = actions ? &actions->store() : nullptr;
    if (Store *store = m_store.data())
        m_connection = connect(store, &Store::proposedRulesChanged, this, &RuleProposalModel::reload);
    Q_EMIT actionsChanged();
    reload();
}

Store *RuleProposalModel::store() const
{
    return m_actions ? m_store.data() : nullptr;
}

void RuleProposalModel::setRuleID(const QString &ruleID)
{
    if (ruleID == m_ruleID)
        return;
    m_ruleID = ruleID;
    Q_EMIT ruleIDChanged();
    reload();
}

void RuleProposalModel::reload()
{
    std::optional<ProposedRule> found;
    if (store()) {
        for (const ProposedRule &rule : store()->proposedRules()) {
            if (rule.id == m_ruleID) {
                if (rule.status == QLatin1String("proposed"))
                    found = rule;
                break;
            }
        }
    }
    const bool same = found.has_value() == m_rule.has_value() && (!found || (found->toJson() == m_rule->toJson()));
    if (same)
        return;
    m_rule = std::move(found);
    if (m_scopeIndex >= options().size())
        m_scopeIndex = 0;
    Q_EMIT proposalChanged();
    Q_EMIT scopeIndexChanged();
}

QStringList RuleProposalModel::options() const
{
    if (!m_rule)
        return {};
    QStringList list{m_rule->loopID ? QStringLiteral("This job only") : QStringLiteral("Choose a scope")};
    for (const MemoryScope &scope : m_rule->scopeChoices.value_or(QList<MemoryScope>{}))
        list.append(JobLabels::scopeLabel(scope));
    return list;
}

void RuleProposalModel::setScopeIndex(int index)
{
    if (index == m_scopeIndex || index < 0 || (m_rule && index >= options().size()))
        return;
    m_scopeIndex = index;
    Q_EMIT scopeIndexChanged();
}

bool RuleProposalModel::keepEnabled() const
{
    return m_rule && (m_rule->loopID || m_scopeIndex > 0);
}

void RuleProposalModel::keep()
{
    if (!m_actions || !keepEnabled())
        return;
    const ProposedRule rule = *m_rule;
    if (m_scopeIndex == 0) {
        // "This job only": the approach stays with its job and nothing is learned.
        m_actions->keepRuleForJob(rule.id);
        return;
    }
    const QList<MemoryScope> choices = rule.scopeChoices.value_or(QList<MemoryScope>{});
    if (m_scopeIndex - 1 >= choices.size())
        return;
    try {
        m_actions->approveRule(rule.id, choices.at(m_scopeIndex - 1));
    } catch (const CorvickError &failure) {
        m_error = failure.message();
        Q_EMIT errorChanged();
    } catch (const std::exception &failure) {
        m_error = QString::fromUtf8(failure.what());
        Q_EMIT errorChanged();
    }
}

void RuleProposalModel::dismiss()
{
    if (m_actions && m_rule)
        m_actions->dismissRule(m_rule->id);
}

} // namespace Corvick::Job
