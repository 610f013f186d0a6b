// The All jobs table model.
#include "Corvick/UI/AllJobs/AllJobsModel.hpp"

#include "Corvick/UI/Kit/SourceLook.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"

#include <QHash>
#include <QLocale>
#include <QSet>

namespace Corvick::AllJobs {

namespace {

const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

AllJobsModel::AllJobsModel(QObject *parent)
    : QAbstractTableModel(parent)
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
    row.sourceName = SourceFreshness::displayName(toWord(loop.source));
    row.sourceSymbol = Kit::sourceSymbol(loop.source);
    row.updated = english().toString(loop.updatedAt.toTimeZone(zone), QStringLiteral("MMM d, h:mm AP"));
    row.updatedAt = loop.updatedAt;
    return row;
}

int AllJobsModel::rowOfID(const QString &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == id)
            return int(i);
    }
    return -1;
}

void AllJobsModel::update(const QList<Loop> &loops, const QTimeZone &zone)
{
    // Store order, each id once (the first job with it, as every lookup by id finds).
    QList<Row> wanted;
    QSet<QString> ids;
    wanted.reserve(loops.size());
    for (const Loop &loop : loops) {
        if (ids.contains(loop.id))
            continue;
        ids.insert(loop.id);
        wanted.append(rowOf(loop, zone));
    }

    for (qsizetype i = m_rows.size() - 1; i >= 0;) {
        if (ids.contains(m_rows.at(i).id)) {
            --i;
            continue;
        }
        qsizetype first = i;
        while (first > 0 && !ids.contains(m_rows.at(first - 1).id))
            --first;
        beginRemoveRows({}, int(first), int(i));
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }

    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        position.insert(m_rows.at(i).id, i);
    const bool sameOrder = [&] {
        qsizetype next = 0;
        for (const Row &row : wanted) {
            if (const auto at = position.constFind(row.id); at != position.cend()) {
                if (*at != next)
                    return false;
                ++next;
            }
        }
        return true;
    }();

    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const Row &row = wanted.at(i);
        if (i >= m_rows.size() || m_rows.at(i).id != row.id) {
            qsizetype from = -1;
            if (!sameOrder) {
                for (qsizetype j = i + 1; j < m_rows.size(); ++j) {
                    if (m_rows.at(j).id == row.id) {
                        from = j;
                        break;
                    }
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
        if (!(m_rows.at(i) == row)) {
            m_rows[i] = row;
            Q_EMIT dataChanged(index(int(i), 0), index(int(i), ColumnCount - 1));
        }
    }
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
