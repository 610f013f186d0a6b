// Every job of the store, one row per job in store order, with the six columns of the All jobs
// table and the keys its sort compares (collation keys made once per change, on the main thread).
#pragma once

#include "Corvick/UI/Tables/KeyedRows.hpp"

#include <QAbstractTableModel>
#include <QCollator>
#include <QCollatorSortKey>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Corvick {
class Store;
struct Loop;
} // namespace Corvick

namespace Corvick::AllJobs {

struct AllJobsRow
{
    QString id;
    QString title;
    QString contact;
    QString project; // upper-cased id, or "Unfiled"
    QString stateLabel;
    QString sourceName;
    QString sourceSymbol;
    QString updated; // "Mar 5, 3:07 PM"
    QDateTime updatedAt;

    friend bool operator==(const AllJobsRow &, const AllJobsRow &) = default;
};

class AllJobsModel : public Tables::KeyedRows<AllJobsRow, QAbstractTableModel>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the All jobs view-model")

public:
    enum Column { JobColumn, PersonColumn, ProjectColumn, StateColumn, SourceColumn, UpdatedColumn, ColumnCount };
    Q_ENUM(Column)
    enum Role {
        JobIDRole = Qt::UserRole + 1,
        TitleRole,
        ContactRole,
        ProjectRole,
        StateLabelRole,
        SourceNameRole,
        SourceSymbolRole,
        UpdatedRole,
    };
    Q_ENUM(Role)

    using Row = AllJobsRow;

    explicit AllJobsModel(QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The row of one job, in the owner's zone.
    [[nodiscard]] static Row rowOf(const Loop &loop, const QTimeZone &zone);
    /// @brief The six columns' widths in a table `available` wide: they fill the table down to
    /// their least widths, then the table scrolls sideways (Tables::fillColumns).
    [[nodiscard]] static QList<qreal> columnWidths(qreal available);
    // Brings the rows to the store's jobs by id: removals, moves, insertions and changed rows only.
    void update(const QList<Loop> &loops, const QTimeZone &zone);
    // Compares two rows by a column, ascending: collation keys for Job and Person, time for Updated.
    [[nodiscard]] int compare(int column, int left, int right) const;

private:
    void rebuildKeys();

    QCollator m_collator;
    QList<QCollatorSortKey> m_titleKeys;
    QList<QCollatorSortKey> m_contactKeys;
};

} // namespace Corvick::AllJobs
