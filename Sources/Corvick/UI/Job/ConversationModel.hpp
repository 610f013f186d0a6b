// The job page's conversation column: the rows of the job's conversations under the party
// filter, the newest 20 of a long conversation until the owner asks for the rest, the party chips,
// and the two short texts the column supplies (the approval card's "Then:" line and the
// composer's status line). Rows are keyed by message id; an unchanged conversation emits nothing.
#pragma once

#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QTimeZone>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Corvick::Job {

// One row of the conversation.
struct MessageRow
{
    QString id;
    // The sender label; "You" on the owner's own rows.
    QString who;
    // Source name, " · ", time.
    QString meta;
    QString text;
    // The owner's own message: decided by the message's direction, never by its sender's name.
    bool own = false;

    friend bool operator==(const MessageRow &, const MessageRow &) = default;
};

namespace Conversation {

// Rows are shown this many at a time until the owner asks for the earlier ones.
inline constexpr int kShownRows = 20;

// The rows of the job's messages (oldest first) kept by the filter; without messages and without
// a filter, one row of the job's transcript or last message. Without a filter, each text or e-mail
// of the job's `steps` that went out shows as the owner's own row ("sent:" and the step's id) at
// the time it went out, until the source's own copy of it is read (an outbound message of the same
// text from two minutes before the send on), which then stands in its place.
[[nodiscard]] QList<MessageRow> rows(const Loop &loop, const QList<LedgerMessage> &messages,
                                     const std::optional<QString> &partyFilter, const QDateTime &now,
                                     const QTimeZone &zone, const QList<Step> &steps = {});
// How many of `total` rows are hidden: all but the newest 20 from 26 rows on, unless shown.
[[nodiscard]] int hiddenCount(int total, bool showEarlier);
// "Show 6 earlier messages".
[[nodiscard]] QString earlierText(int hidden);
// "Then: " and the first unfinished step after the current one, first character lower-cased.
[[nodiscard]] std::optional<QString> thenLine(const QList<Step> &steps, const std::optional<QString> &currentID,
                                              const ProjectIndex &index, const Loop &loop);
// The composer's status line; `watching` are the job's watching waits, `all` every step in the
// store's order, `lastReply` the time of the newest message from the other side, if any.
// `now`: whether the job was sent back to the model a moment ago (an answer to its question) and
// is not evaluated again yet; none reads it as not.
[[nodiscard]] QString nextText(const Loop &loop, const QList<Step> &watching, const QList<Step> &all,
                               const std::optional<QDateTime> &lastReply = std::nullopt,
                               const std::optional<QDateTime> &now = std::nullopt);
// The approval card's message box: 160 in every column, so the draft being approved reads whole up
// to that; the conversation above gives up its room first.
[[nodiscard]] double messageHeight();
// The card is compact in a column narrower than 780.
[[nodiscard]] bool compactCard(double columnWidth);

} // namespace Conversation

class ConversationModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the job page")
    /// @brief False when there is nothing to show: no rows and no current draft.
    Q_PROPERTY(bool sectionVisible READ sectionVisible NOTIFY changed)
    /// @brief The party chips: {id, name, active}; "All" is `allActive`.
    Q_PROPERTY(QVariantList parties READ parties NOTIFY changed)
    Q_PROPERTY(bool allActive READ allActive NOTIFY changed)
    Q_PROPERTY(int hiddenCount READ hiddenCount NOTIFY changed)
    /// @brief "Show 6 earlier messages", "" when none are hidden.
    Q_PROPERTY(QString earlierText READ earlierText NOTIFY changed)
    /// @brief "Nothing from them about this yet." shows.
    Q_PROPERTY(bool emptyNoteShown READ emptyNoteShown NOTIFY changed)
    /// @brief The last row's id: the column scrolls to the end when it changes.
    Q_PROPERTY(QString lastRowId READ lastRowId NOTIFY changed)
    /// @brief The owner's name, for the avatar of the owner's rows.
    Q_PROPERTY(QString ownerName READ ownerName CONSTANT)

public:
    enum Role { MessageIdRole = Qt::UserRole + 1, WhoRole, MetaRole, TextRole, OwnRole, AvatarNameRole };
    Q_ENUM(Role)

    struct State
    {
        QList<MessageRow> rows; // every row under the filter
        bool showEarlier = false;
        bool hasCurrent = false;
        std::optional<QString> partyFilter;
        QList<LoopParty> parties;

        bool operator==(const State &) const = default;
    };

    explicit ConversationModel(QString ownerName, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Takes the column's new state; rows move by insertion and removal, never by a reset, when the
    // shown window only grew or slid.
    void setState(State state);
    [[nodiscard]] const QList<MessageRow> &shownRows() const { return m_shown; }

    [[nodiscard]] bool sectionVisible() const { return !m_state.rows.isEmpty() || m_state.hasCurrent; }
    [[nodiscard]] QVariantList parties() const;
    [[nodiscard]] bool allActive() const { return !m_state.partyFilter; }
    [[nodiscard]] int hiddenCount() const;
    [[nodiscard]] QString earlierText() const { return Conversation::earlierText(hiddenCount()); }
    [[nodiscard]] bool emptyNoteShown() const { return m_state.rows.isEmpty() && m_state.partyFilter.has_value(); }
    [[nodiscard]] QString lastRowId() const { return m_shown.isEmpty() ? QString() : m_shown.last().id; }
    [[nodiscard]] const QString &ownerName() const { return m_ownerName; }

Q_SIGNALS:
    void changed();

private:
    void setShown(QList<MessageRow> shown);

    QString m_ownerName;
    State m_state;
    QList<MessageRow> m_shown;
};

} // namespace Corvick::Job
