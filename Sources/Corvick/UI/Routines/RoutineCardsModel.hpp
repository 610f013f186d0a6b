// Routine cards (the provider's routine items) with the actions each state offers, the actions
// themselves (through the feature model) and each card's last failure sentence.
#pragma once

#include "Corvick/UI/Tables/KeyedRows.hpp"
#include "CorvickCore/Domain/FeatureItem.hpp"

#include <QHash>
#include <functional>

#include <QtQml/qqmlregistration.h>

namespace Corvick {
class FeatureModel;
class FeatureProviding;
} // namespace Corvick

namespace Corvick::Routines {

struct RoutineCard
{
    QString id;
    QString title;
    QString detail;
    QString evidence;
    QString state; // "Proposed", "Paused", "L0" … "L3"
    bool proposed = false;
    QString pauseLabel; // "Resume" for a paused routine, else "Pause"
    QString error;

    friend bool operator==(const RoutineCard &, const RoutineCard &) = default;
};

class RoutineCardsModel : public Tables::KeyedRows<RoutineCard>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the Routines view-model")

public:
    enum Role {
        IDRole = Qt::UserRole + 1,
        TitleRole,
        DetailRole,
        EvidenceRole,
        StateRole,
        ProposedRole,
        PauseLabelRole,
        ErrorRole
    };
    Q_ENUM(Role)

    RoutineCardsModel(FeatureModel &features, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Brings the cards to the routine items by id.
    void update(const QList<FeatureItem> &items);

    /// @brief "Turn on" of a proposed card.
    Q_INVOKABLE void turnOn(const QString &routineID);
    /// @brief "Pause" or "Resume".
    Q_INVOKABLE void pause(const QString &routineID);
    /// @brief The trash button: removes at once, without asking.
    Q_INVOKABLE void remove(const QString &routineID);

private:
    // A failure shows under the card; a later success leaves it, the next failure replaces it.
    void act(const QString &routineID, const std::function<void(FeatureProviding &)> &action);

    FeatureModel &m_features;
    QHash<QString, QString> m_errors;
    QList<FeatureItem> m_items;
};

struct HeldRow
{
    QString id;
    QString label;
    QString secondsLeft; // "90 seconds left"
    bool undoEnabled = true;

    friend bool operator==(const HeldRow &, const HeldRow &) = default;
};

// The undo holds in progress with their labels and the seconds left.
class HeldSendsModel : public Tables::KeyedRows<HeldRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the Routines view-model")

public:
    enum Role { IDRole = Qt::UserRole + 1, LabelRole, SecondsLeftRole, UndoEnabledRole };
    Q_ENUM(Role)

    using KeyedRows::KeyedRows;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void update(const QList<HeldRow> &rows) { syncRows(rows); }
};

} // namespace Corvick::Routines
