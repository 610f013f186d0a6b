// The chat panel's item models.
#include "Corvick/UI/Chat/ChatListModels.hpp"

namespace Corvick::ChatUI {

// Serves chat turns and context references to QML as flat lists. Callers hand over a complete new
// row list, and show() or setRows() compares it with the held one and emits the narrowest change
// it can, so that delegates survive small updates. The held list may change only between the
// matching begin and end calls, or before a dataChanged for the same row, or views lose step with
// the model.
int ChatTurnsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row of the list, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatTurnsModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, foreign and out-of-range indexes, so the at() below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case TurnIDRole:
        return row.turnID;
    case RoleLabelRole:
        return row.roleLabel;
    case Qt::DisplayRole:
    case TextRole:
        return row.text;
    case ContextLineRole:
        return row.contextLine;
    case CardsRole: {
        QVariantList cards;
        for (const ChatCard &card : row.cards)
            cards.append(card.toVariant());
        return cards;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatTurnsModel::roleNames() const
{
    // This map replaces the default role names, so QML sees just these; Qt::DisplayRole remains
    // for views that ask by number.
    return {{TurnIDRole, "turnID"},
            {RoleLabelRole, "roleLabel"},
            {TextRole, "text"},
            {ContextLineRole, "contextLine"},
            {CardsRole, "cards"}};
}

void ChatTurnsModel::show(const QString &chatID, const QList<Row> &rows)
{
    if (chatID != m_chatID) {
        beginResetModel();
        m_chatID = chatID;
        m_rows = rows;
        endResetModel();
        return;
    }
    // Turns are only ever appended to a chat; anything else is handled row by row from the end.
    qsizetype common = 0;
    // Counts the leading rows with equal turn ids, whatever their content. With a, b, c held and
    // a, b, d given, common is 2: c is removed, b is updated if it differs, and d is inserted.
    while (common < m_rows.size() && common < rows.size() && m_rows.at(common).turnID == rows.at(common).turnID)
        ++common;
    if (common < m_rows.size()) {
        // The last row is inclusive, so the guard above is needed to avoid announcing an empty
        // range.
        beginRemoveRows({}, int(common), int(m_rows.size() - 1));
        m_rows.resize(common);
        endRemoveRows();
    }
    for (qsizetype i = 0; i < common; ++i)
        if (!(m_rows.at(i) == rows.at(i))) {
            m_rows[i] = rows.at(i);
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
    if (common < rows.size()) {
        beginInsertRows({}, int(common), int(rows.size() - 1));
        // After the removal the held list has exactly common rows, so appending puts the new ones
        // at the announced positions.
        m_rows.append(rows.mid(common));
        endInsertRows();
    }
}

QString ChatTurnsModel::roleLabel(const QString &role)
{
    if (role == QLatin1String("user"))
        return QStringLiteral("You");
    if (role == QLatin1String("note"))
        return QStringLiteral("Note");
    return QStringLiteral("Corvick");
}

int ChatReferenceModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatReferenceModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case KeyRole:
        return row.ref.key();
    case Qt::DisplayRole:
    case LabelRole:
        return row.ref.label;
    case KindRole:
        return row.ref.kind;
    case ActiveRole:
        return row.active;
    case HelpRole:
        return row.active ? QStringLiteral("Remove ") + row.ref.label + QStringLiteral(" from context")
                          : QStringLiteral("Add ") + row.ref.label + QStringLiteral(" to this chat");
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatReferenceModel::roleNames() const
{
    return {{KeyRole, "key"}, {LabelRole, "label"}, {KindRole, "kind"}, {ActiveRole, "active"}, {HelpRole, "help"}};
}

void ChatReferenceModel::setRows(const QList<Row> &rows)
{
    if (rows == m_rows)
        return;
    // Rows are compared by position, not by key, so a changed length gives no reliable pairing and
    // the model is reset.
    if (rows.size() != m_rows.size()) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (!(m_rows.at(i) == rows.at(i))) {
            m_rows[i] = rows.at(i);
            // No roles are named, which tells views that all of the row's roles may have changed;
            // the help text, for one, depends on both label and active.
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
}

} // namespace Corvick::ChatUI
