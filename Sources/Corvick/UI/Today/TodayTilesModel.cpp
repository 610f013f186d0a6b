// The Today tiles model.
#include "Corvick/UI/Today/TodayTilesModel.hpp"

#include "CorvickCore/Presenters/TodayQueue.hpp"

namespace Corvick::Today {

TodayTilesModel::TodayTilesModel(QObject *parent)
    : QAbstractListModel(parent)
{
    for (const TodayQueue queue : allTodayQueues())
        m_tiles.append(TodayTile{toWord(queue), label(queue), symbol(queue)});
}

int TodayTilesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tiles.size());
}

QVariant TodayTilesModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TodayTile &tile = m_tiles.at(index.row());
    switch (role) {
    case QueueRole:
        return tile.queue;
    case LabelRole:
    case Qt::DisplayRole:
        return tile.label;
    case SymbolRole:
        return tile.symbol;
    case LineRole:
        return tile.line;
    case CountRole:
        return tile.count;
    case CountTextRole:
        return tile.countText;
    case ActiveRole:
        return tile.active;
    case AlarmingRole:
        return tile.alarming;
    case TwoLinesRole:
        return tile.twoLines;
    case AccessibleNameRole:
        return tile.accessibleName;
    default:
        return {};
    }
}

QHash<int, QByteArray> TodayTilesModel::roleNames() const
{
    return {{QueueRole, "queue"},       {LabelRole, "label"},
            {SymbolRole, "symbol"},     {LineRole, "line"},
            {CountRole, "count"},       {CountTextRole, "countText"},
            {ActiveRole, "active"},     {AlarmingRole, "alarming"},
            {TwoLinesRole, "twoLines"}, {AccessibleNameRole, "accessibleName"}};
}

void TodayTilesModel::update(const QList<TodayTile> &tiles)
{
    Q_ASSERT(tiles.size() == m_tiles.size());
    for (qsizetype i = 0; i < m_tiles.size() && i < tiles.size(); ++i) {
        const TodayTile &before = m_tiles.at(i);
        const TodayTile &after = tiles.at(i);
        if (before == after)
            continue;
        QList<int> roles;
        if (before.line != after.line)
            roles.append(LineRole);
        if (before.count != after.count)
            roles.append(CountRole);
        if (before.countText != after.countText)
            roles.append(CountTextRole);
        if (before.active != after.active)
            roles.append(ActiveRole);
        if (before.alarming != after.alarming)
            roles.append(AlarmingRole);
        if (before.twoLines != after.twoLines)
            roles.append(TwoLinesRole);
        if (before.accessibleName != after.accessibleName)
            roles.append(AccessibleNameRole);
        m_tiles[i] = after;
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at, roles);
    }
}

} // namespace Corvick::Today
