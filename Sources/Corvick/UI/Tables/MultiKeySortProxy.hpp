// A table proxy sorted by an ordered list of column keys (the first decides, the next breaks ties)
// and filtered to a given set of source rows, whose given ranks break the last ties. Subclasses
// compare two source rows by one column, from keys they precompute.
#pragma once

#include <QHash>
#include <QList>
#include <QSortFilterProxyModel>

#include <vector>

namespace Corvick::Tables {

class MultiKeySortProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    struct SortKey
    {
        int column = 0;
        Qt::SortOrder order = Qt::AscendingOrder;

        friend bool operator==(const SortKey &, const SortKey &) = default;
    };

    explicit MultiKeySortProxy(QObject *parent = nullptr);

    [[nodiscard]] const QList<SortKey> &sortKeys() const { return m_keys; }
    void setSortKeys(QList<SortKey> keys);
    // A header click: the column becomes the first key; when it already is, its direction turns
    // round; a column not yet among the keys starts ascending. The other keys keep their order.
    void sortBy(int column);

    // The source rows shown, each with its rank among them (the order ties fall back to).
    void setAcceptedRanks(const QHash<int, int> &ranks);
    // The same as a rank per source row, -1 for a row not shown.
    void setAcceptedRanks(std::vector<int> rankOfRow);

Q_SIGNALS:
    void sortKeysChanged();

protected:
    // Below 0, 0 or above 0 as the left source row sorts before, with or after the right one by the
    // column, ascending.
    [[nodiscard]] virtual int compareRows(int column, int leftSourceRow, int rightSourceRow) const = 0;

    [[nodiscard]] bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    [[nodiscard]] bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    [[nodiscard]] int rankOf(int sourceRow) const
    {
        return sourceRow >= 0 && size_t(sourceRow) < m_ranks.size() ? m_ranks[size_t(sourceRow)] : -1;
    }

    QList<SortKey> m_keys;
    // Looked up for every comparison of a sort: a vector, not a hash.
    std::vector<int> m_ranks;
};

} // namespace Corvick::Tables
