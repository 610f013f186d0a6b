// The four queue tiles of Today, always in the order urgent, ready, waiting, coming; a redraw
// changes only the roles that moved.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Corvick::Today {

struct TodayTile
{
    QString queue = {};
    QString label = {};
    QString symbol = {};
    QString line = {};
    qint64 count = 0;
    QString countText = {}; // "" for an empty coming tile
    bool active = false;
    bool alarming = false; // the urgent tile while it has jobs
    bool twoLines = false; // the coming tile while nothing is scheduled
    QString accessibleName = {};

    friend bool operator==(const TodayTile &, const TodayTile &) = default;
};

class TodayTilesModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the Today view-model")

public:
    enum Role {
        QueueRole = Qt::UserRole + 1,
        LabelRole,
        SymbolRole,
        LineRole,
        CountRole,
        CountTextRole,
        ActiveRole,
        AlarmingRole,
        TwoLinesRole,
        AccessibleNameRole,
    };
    Q_ENUM(Role)

    explicit TodayTilesModel(QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Takes the four tiles in queue order.
    void update(const QList<TodayTile> &tiles);
    [[nodiscard]] const QList<TodayTile> &tiles() const { return m_tiles; }

private:
    QList<TodayTile> m_tiles;
};

} // namespace Corvick::Today
