// The Routines page: the trust offer, the undo holds with their seconds left, the evening batch
// groups and their approval, the proposed and the active or paused routine cards (each of the
// latter with its schedule editor), today's automatic sends and the page's last failure.
// Recomputed on the feature model's and the store's change signals, once per event-loop turn.
#pragma once

#include "Corvick/UI/Routines/BatchApprovals.hpp"
#include "Corvick/UI/Routines/RoutineCardsModel.hpp"
#include "Corvick/UI/Routines/ScheduleEditorViewModel.hpp"
#include "CorvickCore/Domain/FeatureItem.hpp"
#include "CorvickCore/ScreenPorts/RoutineActions.hpp"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace Corvick {
class FeatureModel;
class FeatureProviding;
class Store;
} // namespace Corvick

namespace Corvick::Routines {

class RoutinesViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window")
    /// @brief True while the trust offer is pending.
    Q_PROPERTY(bool hasOffer READ hasOffer NOTIFY changed)
    /// @brief The offer's routine title.
    Q_PROPERTY(QString offerDetail READ offerDetail NOTIFY changed)
    Q_PROPERTY(QString offerTitle READ offerTitle NOTIFY changed)
    Q_PROPERTY(QString offerEvidence READ offerEvidence NOTIFY changed)
    /// @brief The batch groups: {id, line, approving, steps: [{from, body}]}.
    Q_PROPERTY(QVariantList batchGroups READ batchGroups NOTIFY changed)
    /// @brief The labels of today's automatic sends.
    Q_PROPERTY(QStringList autoSent READ autoSent NOTIFY changed)
    /// @brief The page's last failure sentence, "" for none.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(Corvick::Routines::HeldSendsModel *heldSends READ heldSends CONSTANT)
    Q_PROPERTY(Corvick::Routines::RoutineCardsModel *proposed READ proposed CONSTANT)
    Q_PROPERTY(Corvick::Routines::RoutineCardsModel *active READ active CONSTANT)

public:
    struct Options
    {
        QTimeZone zone = QTimeZone::systemTimeZone();
        // The engine's side of the page (the batch, the release timer); none without an engine.
        std::shared_ptr<RoutineActions> actions;
    };

    RoutinesViewModel(FeatureModel &features, Store &store, BatchApprovals &approvals, Options options,
                      QObject *parent = nullptr);

    [[nodiscard]] bool hasOffer() const { return m_offer.has_value(); }
    [[nodiscard]] QString offerDetail() const { return m_offer ? m_offer->detail : QString(); }
    [[nodiscard]] QString offerTitle() const { return m_offer ? m_offer->title : QString(); }
    [[nodiscard]] QString offerEvidence() const { return m_offer ? m_offer->evidence : QString(); }
    [[nodiscard]] QVariantList batchGroups() const;
    [[nodiscard]] const QList<BatchGroup> &groups() const { return m_groups; }
    [[nodiscard]] const QStringList &autoSent() const { return m_autoSent; }
    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] HeldSendsModel *heldSends() { return &m_held; }
    [[nodiscard]] RoutineCardsModel *proposed() { return &m_proposed; }
    [[nodiscard]] RoutineCardsModel *active() { return &m_active; }
    [[nodiscard]] bool ticking() const { return m_tick.isActive(); }

    /// @brief The schedule editor under an active or paused card; null for another id.
    Q_INVOKABLE Corvick::Routines::ScheduleEditorViewModel *editor(const QString &routineID) const;

    /// @brief "Undo" of a held send: failures show on the page.
    Q_INVOKABLE void undo(const QString &heldID);
    /// @brief The trust offer's answer (true: send automatically).
    Q_INVOKABLE void answer(bool accept);
    /// @brief "Approve all replies" of a group: the engine sends its drafts as shown.
    Q_INVOKABLE void approveBatch(const QString &groupID);

    /// @brief Recomputes now (the signals do it once per event-loop turn).
    Q_INVOKABLE void refresh();
    // Redraws the seconds left (the one-second timer's tick).
    void tick();

    // "90 seconds left": whole seconds to the release, truncated, 0 below 1.
    [[nodiscard]] static QString secondsLeft(const QDateTime &releaseAt, const QDateTime &now);

Q_SIGNALS:
    void changed();

private:
    void pageAction(const std::function<void(FeatureProviding &)> &action);
    void refreshHeld();
    static QCoro::Task<void> runBatch(QPointer<RoutinesViewModel> self, QPointer<BatchApprovals> approvals,
                                      QPointer<FeatureModel> features, std::shared_ptr<RoutineActions> actions,
                                      QList<Step> shown, QString groupID);

    FeatureModel &m_features;
    Store &m_store;
    BatchApprovals &m_approvals;
    Options m_options;
    HeldSendsModel m_held;
    RoutineCardsModel m_proposed;
    RoutineCardsModel m_active;
    QHash<QString, ScheduleEditorViewModel *> m_editors;
    QTimer m_refreshTimer;
    QTimer m_tick;
    std::optional<FeatureItem> m_offer;
    QList<FeatureItem> m_routines;
    QList<BatchGroup> m_groups;
    QStringList m_autoSent;
    QString m_error;
};

} // namespace Corvick::Routines
