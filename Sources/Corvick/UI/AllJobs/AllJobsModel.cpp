// The All jobs table model.
#include "Corvick/UI/AllJobs/AllJobsModel.hpp"

#include "Corvick/UI/Kit/SourceLook.hpp"
#include "Corvick/UI/Tables/ColumnWidths.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"

#include <QHash>
#include <QLocale>

namespace Corvick::AllJobs {

namespace {

const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

AllJobsModel::AllJobsModel(QObject *parent)
    : KeyedRows(parent)
    , m_collator(QLocale(QLocale::English, QLocale::UnitedStates))
{
    // The file browser's order: case-insensitive, digits by value.
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

int AllJobsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int AllJobsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AllJobsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case JobColumn:
            return row.title;
        case PersonColumn:
            return row.contact;
        case ProjectColumn:
            return row.project;
        case StateColumn:
            return row.stateLabel;
        case SourceColumn:
            return row.sourceName;
        case UpdatedColumn:
            return row.updated;
        default:
            return {};
        }
    case JobIDRole:
        return row.id;
    case TitleRole:
        return row.title;
    case ContactRole:
        return row.contact;
    case ProjectRole:
        return row.project;
    case StateLabelRole:
        return row.stateLabel;
    case SourceNameRole:
        return row.sourceName;
    case SourceSymbolRole:
        return row.sourceSymbol;
    case UpdatedRole:
        return row.updated;
    default:
        return {};
    }
}

QList<qreal> AllJobsModel::columnWidths(qreal available)
{
    // Job, Person, Project, State, Source, Updated.
    static constexpr qreal least[ColumnCount] = {170, 110, 70, 110, 90, 120};
    static constexpr qreal ideal[ColumnCount] = {260, 130, 80, 110, 95, 130};
    return Tables::fillColumns(least, ideal, available);
}

QVariant AllJobsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const titles[] = {"Job", "Person", "Project", "State", "Source", "Updated"};
    return QString::fromLatin1(titles[section]);
}

QHash<int, QByteArray> AllJobsModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractTableModel::roleNames();
    names.insert({{JobIDRole, "jobID"},
                  {TitleRole, "title"},
                  {ContactRole, "contact"},
                  {ProjectRole, "project"},
                  {StateLabelRole, "stateLabel"},
                  {SourceNameRole, "sourceName"},
                  {SourceSymbolRole, "sourceSymbol"},
                  {UpdatedRole, "updated"}});
    return names;
}

AllJobsModel::Row AllJobsModel::rowOf(const Loop &loop, const QTimeZone &zone)
{
    Row row;
    row.id = loop.id;
    row.title = loop.title;
    row.contact = loop.contact;
    row.project = loop.projectID ? loop.projectID->toUpper() : QStringLiteral("Unfiled");
    row.stateLabel = label(loop.state);
    // A typed task came from the owner, not from a conversation of its stored source.
    row.sourceName = loop.origin == LoopOrigin::composer ? QStringLiteral("Task")
                                                         : SourceFreshness::displayName(toWord(loop.source));
    row.sourceSymbol = Kit::sourceSymbol(loop.source);
    row.updated = english().toString(loop.updatedAt.toTimeZone(zone), QStringLiteral("MMM d, h:mm AP"));
    row.updatedAt = loop.updatedAt;
    return row;
}

void AllJobsModel::update(const QList<Loop> &loops, const QTimeZone &zone)
{
    QList<Row> wanted;
    wanted.reserve(loops.size());
    for (const Loop &loop : loops)
        wanted.append(rowOf(loop, zone));
    syncRows(wanted, ColumnCount - 1);
    rebuildKeys();
}

void AllJobsModel::rebuildKeys()
{
    m_titleKeys.clear();
    m_contactKeys.clear();
    m_titleKeys.reserve(m_rows.size());
    m_contactKeys.reserve(m_rows.size());
    for (const Row &row : m_rows) {
        m_titleKeys.append(m_collator.sortKey(row.title));
        m_contactKeys.append(m_collator.sortKey(row.contact));
    }
}

int AllJobsModel::compare(int column, int left, int right) const
{
    switch (column) {
    case JobColumn:
        return m_titleKeys.at(left).compare(m_titleKeys.at(right));
    case PersonColumn:
        return m_contactKeys.at(left).compare(m_contactKeys.at(right));
    case UpdatedColumn: {
        const QDateTime &a = m_rows.at(left).updatedAt;
        const QDateTime &b = m_rows.at(right).updatedAt;
        return a < b ? -1 : (b < a ? 1 : 0);
    }
    default:
        return 0; // Project, State and Source do not sort
    }
}

} // namespace Corvick::AllJobs
