// The "What I learned" view-model.
#include "Corvick/UI/Learned/LearnedViewModel.hpp"

#include "CorvickCore/People/FeatureModel.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick::Learned {

LearnedViewModel::LearnedViewModel(FeatureModel &features, Store *ruleStore, QObject *parent)
    : QObject(parent)
    , m_features(features)
    , m_store(ruleStore)
{
    for (auto &cards : m_cards)
        cards = new ReviewCardsModel(features, false, this);
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &LearnedViewModel::refresh);
    connect(&features, &FeatureModel::versionChanged, &m_refreshTimer, qOverload<>(&QTimer::start));
    if (ruleStore) {
        for (const auto signal : {&Store::observationsChanged, &Store::proposedRulesChanged, &Store::routinesChanged})
            connect(ruleStore, signal, &m_refreshTimer, qOverload<>(&QTimer::start));
    }
    refresh();
}

void LearnedViewModel::setRuleActions(JobActions *actions)
{
    m_ruleActions = actions;
    Q_EMIT changed();
}

ReviewCardsModel *LearnedViewModel::cards(const QString &group) const
{
    for (size_t i = 0; i < kGroups.size(); ++i) {
        if (group == QLatin1String(kGroups.at(i)))
            return m_cards.at(i);
    }
    return nullptr;
}

QString LearnedViewModel::ruleText(const QString &ruleID) const
{
    if (!m_store)
        return {};
    for (const ProposedRule &rule : m_store->proposedRules()) {
        if (rule.id == ruleID)
            return rule.text.isEmpty() ? rule.action : rule.text;
    }
    return {};
}

void LearnedViewModel::refresh()
{
    m_refreshTimer.stop();
    const QList<FeatureItem> observations = m_features.provider().observations();
    QStringList sections;
    for (size_t i = 0; i < kGroups.size(); ++i) {
        QList<FeatureItem> items;
        for (const FeatureItem &item : observations) {
            if (item.group == QLatin1String(kGroups.at(i)))
                items.append(item);
        }
        m_cards.at(i)->setItems(items);
        if (!items.isEmpty())
            sections.append(QLatin1String(kGroups.at(i)));
    }
    QString progress;
    if (const LiveFeatureStore *live = m_features.live())
        progress = live->scanProgress().value_or(QString());
    QStringList rules;
    if (m_store) {
        for (const ProposedRule &rule : m_store->proposedRules()) {
            if (rule.status == u"proposed" && rule.id.startsWith(u"chat:"))
                rules.append(rule.id);
        }
    }
    const bool empty = observations.isEmpty();
    if (sections == m_sections && progress == m_scanProgress && rules == m_ruleProposals && empty == m_empty)
        return;
    m_sections = std::move(sections);
    m_scanProgress = std::move(progress);
    m_ruleProposals = std::move(rules);
    m_empty = empty;
    Q_EMIT changed();
}

} // namespace Corvick::Learned
