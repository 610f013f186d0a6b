// The Today job list as one flat model: group headers, job rows, "+N more" links, the handled link,
// auto-sent lines and the empty text, each keyed by its section and job (or hold) so that a redraw
// changes only the entries that moved.
#pragma once

#include "Corvick/UI/Tables/KeyedRows.hpp"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Corvick::Today {

struct TodayListItem
{
    enum class Kind { groupHeader, row, moreLink, handledLink, autoSentLine, emptyText };
    // The kind role's word: "groupHeader", "row", "moreLink", "handledLink", "autoSentLine", "emptyText".
    [[nodiscard]] static QString word(Kind kind);

    Kind kind = Kind::row;
    // Unique within the list: "header:urgent", "row:ready:<job id>", "auto:<hold id>", ...
    QString key;
    QString title;      // header title, link text, auto-sent label, empty text
    qint64 count = 0;   // header count
    QString sectionKey; // the "Show all" key of a link
    QString jobID;
    QString queue; // the row's queue word; "" in "Waiting on them"
    QString name;
    QString time;
    QString avatarName;
    QString avatarSymbol;
    QString mainText;
    QString thirdLine;
    QString projectTag;
    QString statusText;
    QString toneFg;
    QString toneBg;
    bool watching = false;
    bool fresh = true;
    bool selected = false;
    QString evaluatedAt; // changes when the job is evaluated again

    friend bool operator==(const TodayListItem &, const TodayListItem &) = default;
};

class TodayListModel : public Tables::KeyedRows<TodayListItem, QAbstractListModel, &TodayListItem::key>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the Today view-model")

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        TitleRole,
        CountRole,
        SectionKeyRole,
        JobIDRole,
        QueueRole,
        NameRole,
        TimeRole,
        AvatarNameRole,
        AvatarSymbolRole,
        MainTextRole,
        ThirdLineRole,
        ProjectTagRole,
        StatusTextRole,
        ToneFgRole,
        ToneBgRole,
        WatchingRole,
        FreshRole,
        SelectedRole,
        EvaluatedAtRole,
    };
    Q_ENUM(Role)
    explicit TodayListModel(QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Brings the list to `items` with removals, moves, insertions and changed roles only.
    void update(const QList<TodayListItem> &items);
    [[nodiscard]] const QList<TodayListItem> &items() const { return m_rows; }
    /// @brief The position of the first row of the job, or -1.
    Q_INVOKABLE [[nodiscard]] int rowOf(const QString &jobID) const;

private:
    [[nodiscard]] static QList<int> changedRoles(const TodayListItem &before, const TodayListItem &after);
};

} // namespace Corvick::Today
