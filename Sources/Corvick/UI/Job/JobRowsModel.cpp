// Keyed rows with single-row updates.
#include "Corvick/UI/Job/JobRowsModel.hpp"

#include <QSet>

namespace Corvick::Job {

JobRowsModel::JobRowsModel(QList<QByteArray> roles, QObject *parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
{
}

QVariant JobRowsModel::value(int row, const QByteArray &role) const
{
    const qsizetype column = m_roles.indexOf(role);
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_rows.at(row).values.size())
        return {};
    return m_rows.at(row).values.at(column);
}

int JobRowsModel::rowOf(const QString &key) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).key == key)
            return int(i);
    }
    return -1;
}

void JobRowsModel::update(const QList<Row> &rows)
{
    const qsizetype before = m_rows.size();
    QSet<QString> wanted;
    wanted.reserve(rows.size());
    for (const Row &row : rows)
        wanted.insert(row.key);

    // Removals first, from the end, in contiguous runs.
    for (qsizetype i = m_rows.size() - 1; i >= 0;) {
        if (wanted.contains(m_rows.at(i).key)) {
            --i;
            continue;
        }
        qsizetype first = i;
        while (first > 0 && !wanted.contains(m_rows.at(first - 1).key))
            --first;
        beginRemoveRows({}, int(first), int(i));
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }

    // Then the wanted order: a held key moves up into place, a new one is inserted.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        if (i >= m_rows.size() || m_rows.at(i).key != row.key) {
            qsizetype from = -1;
            for (qsizetype j = i + 1; j < m_rows.size(); ++j) {
                if (m_rows.at(j).key == row.key) {
                    from = j;
                    break;
                }
            }
            if (from < 0) {
                beginInsertRows({}, int(i), int(i));
                m_rows.insert(i, row);
                endInsertRows();
                continue;
            }
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_rows.move(from, i);
            endMoveRows();
        }
        QList<int> changed;
        const QVariantList &old = m_rows.at(i).values;
        for (qsizetype r = 0; r < row.values.size(); ++r) {
            if (r >= old.size() || old.at(r) != row.values.at(r))
                changed.append(Qt::UserRole + 1 + int(r));
        }
        if (!changed.isEmpty()) {
            m_rows[i] = row;
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at, changed);
        }
    }
    Q_ASSERT(m_rows.size() == rows.size());
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

int JobRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant JobRowsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const qsizetype column = role - (Qt::UserRole + 1);
    const QVariantList &values = m_rows.at(index.row()).values;
    if (column < 0 || column >= values.size())
        return {};
    return values.at(column);
}

QHash<int, QByteArray> JobRowsModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + int(i), m_roles.at(i));
    return names;
}

} // namespace Corvick::Job
