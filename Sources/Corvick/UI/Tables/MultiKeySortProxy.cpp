// The multi-key sort proxy.
#include "Corvick/UI/Tables/MultiKeySortProxy.hpp"

namespace Corvick::Tables {

MultiKeySortProxy::MultiKeySortProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // The order is ours: sorted once ascending on column 0, lessThan applies every key.
    setDynamicSortFilter(false);
}

void MultiKeySortProxy::setSortKeys(QList<SortKey> keys)
{
    if (m_keys == keys)
        return;
    m_keys = std::move(keys);
    invalidate();
    sort(0, Qt::AscendingOrder);
    Q_EMIT sortKeysChanged();
}

void MultiKeySortProxy::sortBy(int column)
{
    QList<SortKey> keys = m_keys;
    if (!keys.isEmpty() && keys.first().column == column) {
        keys.first().order = keys.first().order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
        SortKey key{column, Qt::AscendingOrder};
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (keys.at(i).column == column) {
                key = keys.takeAt(i);
                break;
            }
        }
        keys.prepend(key);
    }
    setSortKeys(std::move(keys));
}

void MultiKeySortProxy::setAcceptedRanks(const QHash<int, int> &ranks)
{
    std::vector<int> rankOfRow;
    for (auto at = ranks.cbegin(); at != ranks.cend(); ++at) {
        if (at.key() < 0)
            continue;
        if (size_t(at.key()) >= rankOfRow.size())
            rankOfRow.resize(size_t(at.key()) + 1, -1);
        rankOfRow[size_t(at.key())] = at.value();
    }
    setAcceptedRanks(std::move(rankOfRow));
}

void MultiKeySortProxy::setAcceptedRanks(std::vector<int> rankOfRow)
{
    m_ranks = std::move(rankOfRow);
    invalidate();
    sort(0, Qt::AscendingOrder);
}

bool MultiKeySortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    for (const SortKey &key : m_keys) {
        const int order = compareRows(key.column, left.row(), right.row());
        if (order != 0)
            return key.order == Qt::AscendingOrder ? order < 0 : order > 0;
    }
    const int leftRank = rankOf(left.row());
    const int rightRank = rankOf(right.row());
    return (leftRank < 0 ? left.row() : leftRank) < (rightRank < 0 ? right.row() : rightRank);
}

bool MultiKeySortProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    return !sourceParent.isValid() && rankOf(sourceRow) >= 0;
}

} // namespace Corvick::Tables
