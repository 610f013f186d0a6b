// The People table model.
#include "Corvick/UI/People/PeopleTableModel.hpp"

#include "Corvick/UI/Tables/ColumnWidths.hpp"

#include <cmath>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

namespace Corvick::People {

struct PeopleTableModel::Formatter
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter icu{icu::Locale("en", "US"), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                       status};
    // The texts made so far, by unit and amount: a rebuild names the same few spans again and
    // again.
    QHash<QPair<int, qint64>, QString> texts;
};

PeopleTableModel::PeopleTableModel(QObject *parent)
    : KeyedRows(parent)
    , m_collator(QLocale(QLocale::English, QLocale::UnitedStates))
    , m_formatter(std::make_unique<Formatter>())
{
    // The file browser's order: case-insensitive, digits by value (Unit 9 before Unit 10).
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

PeopleTableModel::~PeopleTableModel() = default;

int PeopleTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PeopleTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PeopleTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PeopleTableRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return row.name;
        case RoleColumn:
            return row.roleLine;
        case OpenJobsColumn:
            return QString::number(row.openJobCount);
        case LastContactColumn:
            return row.lastContact;
        case ChannelsColumn:
            return row.channelLine;
        default:
            return {};
        }
    case RowIDRole:
        return row.id;
    case NameRole:
        return row.name;
    case KnownRole:
        return row.known;
    case RoleLineRole:
        return row.roleLine;
    case OpenJobCountRole:
        return row.openJobCount;
    case TopJobTitleRole:
        return row.topJobTitle;
    case LastContactRole:
        return row.lastContact;
    case ChannelLineRole:
        return row.channelLine;
    default:
        return {};
    }
}

QList<qreal> PeopleTableModel::columnWidths(qreal available)
{
    // Name, Role · business, Open jobs, Last contact, Channels.
    static constexpr qreal least[ColumnCount] = {130, 100, 90, 100, 70};
    static constexpr qreal ideal[ColumnCount] = {170, 160, 130, 115, 100};
    return Tables::fillColumns(least, ideal, available);
}

QVariant PeopleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const titles[] = {"Name", "Role · business", "Open jobs", "Last contact", "Channels"};
    return QString::fromUtf8(titles[section]);
}

QHash<int, QByteArray> PeopleTableModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractTableModel::roleNames();
    names.insert({{RowIDRole, "rowID"},
                  {NameRole, "name"},
                  {KnownRole, "known"},
                  {RoleLineRole, "roleLine"},
                  {OpenJobCountRole, "openJobCount"},
                  {TopJobTitleRole, "topJobTitle"},
                  {LastContactRole, "lastContact"},
                  {ChannelLineRole, "channelLine"}});
    return names;
}

QString PeopleTableModel::relative(const std::optional<QDateTime> &at, const QDateTime &now) const
{
    if (!at)
        return QStringLiteral("—");
    Formatter &formatter = *m_formatter;
    if (U_FAILURE(formatter.status))
        return QStringLiteral("—");
    // A contact stamped later than now reads as now.
    const qint64 seconds = std::max<qint64>(0, at->secsTo(now));
    const qint64 days = seconds / 86400;
    double amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    if (days >= 365) {
        amount = double(days / 365);
        unit = UDAT_REL_UNIT_YEAR;
    } else if (days >= 30) {
        amount = double(days / 30);
        unit = UDAT_REL_UNIT_MONTH;
    } else if (days >= 7) {
        amount = double(days / 7);
        unit = UDAT_REL_UNIT_WEEK;
    } else if (days >= 1) {
        amount = double(days);
        unit = UDAT_REL_UNIT_DAY;
    } else if (seconds >= 3600) {
        amount = double(seconds / 3600);
        unit = UDAT_REL_UNIT_HOUR;
    } else if (seconds >= 60) {
        amount = double(seconds / 60);
        unit = UDAT_REL_UNIT_MINUTE;
    } else {
        amount = double(seconds);
    }
    const QPair<int, qint64> key{int(unit), qint64(amount)};
    if (const auto made = formatter.texts.constFind(key); made != formatter.texts.constEnd())
        return *made;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    formatter.icu.format(-amount, unit, text, status);
    if (U_FAILURE(status))
        return QStringLiteral("—");
    return formatter.texts.insert(key, QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length()))
        .value();
}

void PeopleTableModel::update(const QList<PersonRow> &directory, const QDateTime &now)
{
    QList<PeopleTableRow> wanted;
    wanted.reserve(directory.size());
    for (const PersonRow &person : directory) {
        PeopleTableRow row;
        row.id = person.id();
        row.name = person.name();
        row.known = person.isKnown;
        row.roleLine = person.roleLine();
        row.openJobCount = int(person.openJobCount());
        row.topJobTitle = person.topJobTitle().value_or(QString());
        row.lastContact = relative(person.lastContact, now);
        row.lastContactSort = person.lastContactSort();
        row.channelLine = person.channelLine();
        wanted.append(std::move(row));
    }
    syncRows(wanted, ColumnCount - 1);
    m_nameKeys.reset();
    m_roleKeys.reset();
    m_channelKeys.reset();
}

const QList<QCollatorSortKey> &PeopleTableModel::keys(int column) const
{
    std::optional<QList<QCollatorSortKey>> &cache =
        column == NameColumn ? m_nameKeys : (column == RoleColumn ? m_roleKeys : m_channelKeys);
    if (!cache) {
        cache.emplace();
        cache->reserve(m_rows.size());
        for (const PeopleTableRow &row : m_rows) {
            const QString &text =
                column == NameColumn ? row.name : (column == RoleColumn ? row.roleLine : row.channelLine);
            cache->append(m_collator.sortKey(text));
        }
    }
    return *cache;
}

int PeopleTableModel::compare(int column, int left, int right) const
{
    switch (column) {
    case NameColumn:
    case RoleColumn:
    case ChannelsColumn:
        return keys(column).at(left).compare(keys(column).at(right));
    case OpenJobsColumn:
        return m_rows.at(left).openJobCount - m_rows.at(right).openJobCount;
    case LastContactColumn: {
        const QDateTime &a = m_rows.at(left).lastContactSort;
        const QDateTime &b = m_rows.at(right).lastContactSort;
        return a < b ? -1 : (b < a ? 1 : 0);
    }
    default:
        return 0;
    }
}

} // namespace Corvick::People
