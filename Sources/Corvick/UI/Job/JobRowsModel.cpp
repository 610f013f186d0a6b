// Keyed rows with single-row updates.
#include "Corvick/UI/Job/JobRowsModel.hpp"

namespace Corvick::Job {

JobRowsModel::JobRowsModel(QList<QByteArray> roles, QObject *parent)
    : KeyedRows(parent)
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

void JobRowsModel::update(const QList<Row> &rows)
{
    const qsizetype before = m_rows.size();
    syncRows(rows, 0, [](const Row &old, const Row &row) {
        QList<int> changed;
        for (qsizetype r = 0; r < row.values.size(); ++r) {
            if (r >= old.values.size() || old.values.at(r) != row.values.at(r))
                changed.append(Qt::UserRole + 1 + int(r));
        }
        return changed;
    });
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
