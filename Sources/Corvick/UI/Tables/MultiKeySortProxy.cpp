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

void MultiKeySortProxy::setAcceptedRanks(QHash<int, int> ranks)
{
    m_ranks = std::move(ranks);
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
    return m_ranks.value(left.row(), left.row()) < m_ranks.value(right.row(), right.row());
}

bool MultiKeySortProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    return !sourceParent.isValid() && m_ranks.contains(sourceRow);
}

} // namespace Corvick::Tables
