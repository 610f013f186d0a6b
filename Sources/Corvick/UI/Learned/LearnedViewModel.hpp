// The "What I learned" page: the scan's progress line, the chat's rule proposals, and one section
// of review cards per observation group in a fixed order. Recomputed on the feature model's and
// the store's change signals, once per event-loop turn.
#pragma once

#include "Corvick/UI/Learned/ReviewCardsModel.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace Corvick {
class FeatureModel;
class Store;
} // namespace Corvick

namespace Corvick::Learned {

class LearnedViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window")
    /// @brief "Scan paused · 2 sources read · 5 batches reviewed", or "".
    Q_PROPERTY(QString scanProgress READ scanProgress NOTIFY changed)
    /// @brief The chat's proposed rules still to decide, by id, in the store's order.
    Q_PROPERTY(QStringList ruleProposals READ ruleProposals NOTIFY changed)
    /// @brief True when there is no observation: the "No observations yet" panel.
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    /// @brief The groups that have observations, in the fixed order.
    Q_PROPERTY(QStringList sections READ sections NOTIFY changed)
    /// @brief The job actions the proposals' views decide through; null without them.
    Q_PROPERTY(Corvick::JobActions *ruleActions READ ruleActions NOTIFY changed)

public:
    static constexpr std::array<const char *, 6> kGroups{"Projects", "People", "Places", "Playbook", "Merges", "Facts"};

    // `ruleStore` may be null: no rule proposals then.
    LearnedViewModel(FeatureModel &features, Store *ruleStore, QObject *parent = nullptr);

    [[nodiscard]] const QString &scanProgress() const { return m_scanProgress; }
    [[nodiscard]] const QStringList &ruleProposals() const { return m_ruleProposals; }
    [[nodiscard]] bool empty() const { return m_empty; }
    [[nodiscard]] const QStringList &sections() const { return m_sections; }
    [[nodiscard]] JobActions *ruleActions() const { return m_ruleActions.data(); }
    // The actions over `ruleStore` the proposals' views show and decide through; without them the
    // page lists no proposal view.
    void setRuleActions(JobActions *actions);

    /// @brief The cards of one group ("Projects" … "Facts"); null for another name.
    Q_INVOKABLE Corvick::Learned::ReviewCardsModel *cards(const QString &group) const;
    /// @brief A proposed rule's text, for its card.
    Q_INVOKABLE QString ruleText(const QString &ruleID) const;

    /// @brief Recomputes now (the signals do it once per event-loop turn).
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void changed();

private:
    FeatureModel &m_features;
    QPointer<Store> m_store;
    QPointer<JobActions> m_ruleActions;
    std::array<ReviewCardsModel *, 6> m_cards{};
    QTimer m_refreshTimer;
    QString m_scanProgress;
    QStringList m_ruleProposals;
    bool m_empty = true;
    QStringList m_sections;
};

} // namespace Corvick::Learned
