// The job page's small lists (plan chips, question blocks, rail rows, party rows) as one kind of
// model: rows with a unique key and one value per role. An update keeps the rows whose key stays,
// moves, inserts and removes single rows, and reports only the roles whose values changed, so a
// store change that leaves a list alone touches none of its delegates.
#pragma once

#include "Corvick/UI/Tables/KeyedRows.hpp"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace Corvick::Job {

struct JobRow
{
    // Unique within the list; a row keeps its delegate while its key stays.
    QString key;
    // One value per role, in the order of the role names the model was made with.
    QVariantList values;

    friend bool operator==(const JobRow &, const JobRow &) = default;
};

class JobRowsModel : public Tables::KeyedRows<JobRow, QAbstractListModel, &JobRow::key>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a job page controller")
    /// @brief The number of rows.
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using Row = JobRow;

    // Roles are Qt::UserRole + 1 onwards, in this order, named as given (camelCase).
    explicit JobRowsModel(QList<QByteArray> roles, QObject *parent = nullptr);

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    // The value of a named role in a row; invalid for an unknown role or row.
    [[nodiscard]] QVariant value(int row, const QByteArray &role) const;
    // The row with this key, or -1.
    [[nodiscard]] int rowOf(const QString &key) const { return rowOfID(key); }
    // Makes the list equal to `rows` (keys must be unique) with the fewest row signals.
    void update(const QList<Row> &rows);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<QByteArray> m_roles;
};

} // namespace Corvick::Job
