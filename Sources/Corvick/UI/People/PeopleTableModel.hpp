// The People directory as a table: one row per directory row in the directory's order, the five
// columns the screen shows and the keys its sort compares (collation keys made on first use).
#pragma once

#include "Corvick/UI/Tables/KeyedRows.hpp"
#include "CorvickCore/People/PeopleDirectory.hpp"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDateTime>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace Corvick::People {

struct PeopleTableRow
{
    QString id;
    QString name;
    bool known = true;
    QString roleLine;
    int openJobCount = 0;
    QString topJobTitle; // "" without open jobs
    QString lastContact; // "—" without one
    QDateTime lastContactSort;
    QString channelLine;

    friend bool operator==(const PeopleTableRow &, const PeopleTableRow &) = default;
};

class PeopleTableModel : public Tables::KeyedRows<PeopleTableRow, QAbstractTableModel>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the People view-model")

public:
    enum Column { NameColumn, RoleColumn, OpenJobsColumn, LastContactColumn, ChannelsColumn, ColumnCount };
    Q_ENUM(Column)
    enum Role {
        RowIDRole = Qt::UserRole + 1,
        NameRole,
        KnownRole,
        RoleLineRole,
        OpenJobCountRole,
        TopJobTitleRole,
        LastContactRole,
        ChannelLineRole,
    };
    Q_ENUM(Role)

    explicit PeopleTableModel(QObject *parent = nullptr);
    ~PeopleTableModel() override;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    /// @brief The five columns' widths in a table `available` wide. Each column has a least and an
    /// ideal width: with room for every ideal width the columns share the spare room in proportion to
    /// them and fill the table; with less, each gives up the same share of the way from its ideal
    /// towards its least; below the sum of the least widths they keep those and the table scrolls
    /// sideways.
    [[nodiscard]] static QList<qreal> columnWidths(qreal available);
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Brings the rows to the directory, in its order, by row id.
    void update(const QList<PersonRow> &directory, const QDateTime &now);
    // Compares two rows by a column, ascending.
    [[nodiscard]] int compare(int column, int left, int right) const;

    // "yesterday", "3 hours ago", "now": the largest whole unit of the time between, named where
    // the language has a name; "—" without a time.
    [[nodiscard]] QString relative(const std::optional<QDateTime> &at, const QDateTime &now) const;

private:
    [[nodiscard]] const QList<QCollatorSortKey> &keys(int column) const;

    QCollator m_collator;
    struct Formatter;
    std::unique_ptr<Formatter> m_formatter;
    mutable std::optional<QList<QCollatorSortKey>> m_nameKeys;
    mutable std::optional<QList<QCollatorSortKey>> m_roleKeys;
    mutable std::optional<QList<QCollatorSortKey>> m_channelKeys;
};

} // namespace Corvick::People
