// The Today list model and its keyed update.
#include "Corvick/UI/Today/TodayListModel.hpp"

namespace Corvick::Today {

QString TodayListItem::word(Kind kind)
{
    switch (kind) {
    case Kind::groupHeader:
        return QStringLiteral("groupHeader");
    case Kind::row:
        return QStringLiteral("row");
    case Kind::moreLink:
        return QStringLiteral("moreLink");
    case Kind::handledLink:
        return QStringLiteral("handledLink");
    case Kind::autoSentLine:
        return QStringLiteral("autoSentLine");
    case Kind::emptyText:
        return QStringLiteral("emptyText");
    }
    Q_UNREACHABLE();
    return {};
}

TodayListModel::TodayListModel(QObject *parent)
    : KeyedRows(parent)
{
}

int TodayListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TodayListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TodayListItem &item = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return TodayListItem::word(item.kind);
    case KeyRole:
        return item.key;
    case TitleRole:
    case Qt::DisplayRole:
        return item.title;
    case CountRole:
        return item.count;
    case SectionKeyRole:
        return item.sectionKey;
    case JobIDRole:
        return item.jobID;
    case QueueRole:
        return item.queue;
    case NameRole:
        return item.name;
    case TimeRole:
        return item.time;
    case AvatarNameRole:
        return item.avatarName;
    case AvatarSymbolRole:
        return item.avatarSymbol;
    case MainTextRole:
        return item.mainText;
    case ThirdLineRole:
        return item.thirdLine;
    case ProjectTagRole:
        return item.projectTag;
    case StatusTextRole:
        return item.statusText;
    case ToneFgRole:
        return item.toneFg;
    case ToneBgRole:
        return item.toneBg;
    case WatchingRole:
        return item.watching;
    case FreshRole:
        return item.fresh;
    case SelectedRole:
        return item.selected;
    case EvaluatedAtRole:
        return item.evaluatedAt;
    default:
        return {};
    }
}

QHash<int, QByteArray> TodayListModel::roleNames() const
{
    return {{KindRole, "kind"},
            {KeyRole, "key"},
            {TitleRole, "title"},
            {CountRole, "count"},
            {SectionKeyRole, "sectionKey"},
            {JobIDRole, "jobID"},
            {QueueRole, "queue"},
            {NameRole, "name"},
            {TimeRole, "time"},
            {AvatarNameRole, "avatarName"},
            {AvatarSymbolRole, "avatarSymbol"},
            {MainTextRole, "mainText"},
            {ThirdLineRole, "thirdLine"},
            {ProjectTagRole, "projectTag"},
            {StatusTextRole, "statusText"},
            {ToneFgRole, "toneFg"},
            {ToneBgRole, "toneBg"},
            {WatchingRole, "watching"},
            {FreshRole, "fresh"},
            {SelectedRole, "selected"},
            {EvaluatedAtRole, "evaluatedAt"}};
}

int TodayListModel::rowOf(const QString &jobID) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).kind == TodayListItem::Kind::row && m_rows.at(i).jobID == jobID)
            return int(i);
    }
    return -1;
}

QList<int> TodayListModel::changedRoles(const TodayListItem &before, const TodayListItem &after)
{
    QList<int> roles;
    auto check = [&](bool differs, int role) {
        if (differs)
            roles.append(role);
    };
    check(before.kind != after.kind, KindRole);
    check(before.title != after.title, TitleRole);
    if (before.title != after.title)
        roles.append(Qt::DisplayRole);
    check(before.count != after.count, CountRole);
    check(before.sectionKey != after.sectionKey, SectionKeyRole);
    check(before.jobID != after.jobID, JobIDRole);
    check(before.queue != after.queue, QueueRole);
    check(before.name != after.name, NameRole);
    check(before.time != after.time, TimeRole);
    check(before.avatarName != after.avatarName, AvatarNameRole);
    check(before.avatarSymbol != after.avatarSymbol, AvatarSymbolRole);
    check(before.mainText != after.mainText, MainTextRole);
    check(before.thirdLine != after.thirdLine, ThirdLineRole);
    check(before.projectTag != after.projectTag, ProjectTagRole);
    check(before.statusText != after.statusText, StatusTextRole);
    check(before.toneFg != after.toneFg, ToneFgRole);
    check(before.toneBg != after.toneBg, ToneBgRole);
    check(before.watching != after.watching, WatchingRole);
    check(before.fresh != after.fresh, FreshRole);
    check(before.selected != after.selected, SelectedRole);
    check(before.evaluatedAt != after.evaluatedAt, EvaluatedAtRole);
    return roles;
}

void TodayListModel::update(const QList<TodayListItem> &items)
{
    syncRows(items, 0, &TodayListModel::changedRoles);
}

} // namespace Corvick::Today
