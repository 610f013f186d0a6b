// SlackConnector: the work-app reader of one connected Slack workspace. It calls six read methods
// of the Slack Web API with the owner's user token, through a ReadOnlyAPI, and turns the
// conversations that need the owner into collected threads (the pass is in SlackCollect.cpp).
#pragma once

#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/SlackConnector/SlackCursor.hpp"
#include "CorvickCore/SlackConnector/SlackPage.hpp"
#include "CorvickCore/SlackConnector/SlackText.hpp"
#include "CorvickCore/SourceConnector/ReadOnlyAPI.hpp"
#include "CorvickCore/SourceConnector/SourceConnector.hpp"
#include "CorvickCore/SourceConnector/WorkAppSecrets.hpp"
#include "CorvickCore/Support/Clock.hpp"

#include "ConnectorKit/Runtime/Transport.hpp"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVarLengthArray>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Corvick {

class SlackConnector final : public SourceConnector
{
public:
    static inline const QString apiBase = QStringLiteral("https://slack.com/api/");
    static inline const QString appsPage = QStringLiteral("https://api.slack.com/apps");
    static inline const QString tokenPrefix = QStringLiteral("xoxp-");

    // `clock` must outlive the connector. `base` is the Web API base URL (tests pass their own host).
    SlackConnector(SlackWorkspace workspace, QDateTime since, std::shared_ptr<WorkAppSecrets> secrets,
                   std::shared_ptr<ConnectorKit::Transport> transport, const Clock &clock = Clock::system(),
                   std::optional<double> lookbackHours = std::nullopt, QString base = apiBase);

    // The six methods the connector may call: the API client's allow-list.
    [[nodiscard]] static const QSet<QString> &methods();

    [[nodiscard]] QString id() const override { return QStringLiteral("slack:") + m_workspace.id; }
    [[nodiscard]] QString displayName() const override { return QStringLiteral("Slack"); }
    [[nodiscard]] Source source() const override { return Source::slack; }
    [[nodiscard]] ConnectorStatus status() const override { return m_status; }
    [[nodiscard]] std::optional<QString> collectionNote() const override { return std::nullopt; }
    void setKnownConversations(QSet<QString> conversationIDs) override
    {
        m_knownConversations = std::move(conversationIDs);
    }
    QCoro::Task<Collection> collect(std::optional<QString> cursor) override;

    // One method call: the JSON object of a reply whose "ok" is true. Slack's error codes map onto
    // reconnect, inaccessible or invalidResponse; a body that is not JSON throws Json::JsonError.
    QCoro::Task<QJsonObject> call(QString method, QString token, QMap<QString, QString> query = {});
    // Every page of a cursor-paged method: the objects of the array under `key`, in order.
    QCoro::Task<QList<QJsonObject>> pages(QString method, QString key, QString token,
                                          QMap<QString, QString> query = {});
    // The display name of a user: "You" for the owner, cached per connector; a user Slack no longer
    // shows is named by the identifier.
    QCoro::Task<QString> name(QString user, QString token);
    // Slack's formatting made readable: mentions become "@" + name, links their label or target,
    // then character references are decoded.
    QCoro::Task<QString> plain(QString text, QString token);
    // Whether a message counts: not a bot's, not a join/leave/edit/delete notice.
    [[nodiscard]] bool eligible(const QJsonObject &message) const;

    // Checks a pasted token and describes its workspace. Throws CorvickError for a token that is not
    // a user token, before any request; the Slack errors of the reads pass through.
    static QCoro::Task<SlackWorkspace> validate(QString token, std::shared_ptr<ConnectorKit::Transport> transport,
                                                QString base = apiBase);
    // The app manifest the owner creates the Slack app from.
    [[nodiscard]] static QByteArray manifestJSON(bool pretty);
    // Slack's app-creation page carrying the manifest.
    [[nodiscard]] static QUrl manifestURL(const QString &page = appsPage);

    [[nodiscard]] const SlackWorkspace &workspace() const { return m_workspace; }
    [[nodiscard]] const QDateTime &since() const { return m_since; }
    [[nodiscard]] std::optional<double> lookbackHours() const { return m_lookbackHours; }
    [[nodiscard]] const QSet<QString> &knownConversations() const { return m_knownConversations; }
    [[nodiscard]] ReadOnlyAPI &api() { return m_api; }

private:
    struct Pass;
    struct Visit;
    struct GroupMessage;
    struct HeldMessage;
    struct PageAnswer;
    using Group = QList<GroupMessage>;
    // Most groups hold one message: it is kept in the map's node.
    using HeldMessages = QVarLengthArray<HeldMessage, 1>;
    using HeldGroups = QMap<QString, HeldMessages>;
    enum class VisitEnd { done, skipped, stopPass };
    QCoro::Task<Collection> pass(std::optional<QString> cursorText);
    // The steps of a pass, in order: the token, the check that it still works and the saved cursor;
    // the conversations listed (channels by identifier); the order of the visits from where the
    // last pass stopped; the threads handed back and the cursor pruned to the threads still kept.
    QCoro::Task<void> openPass(Pass &pass, std::optional<QString> cursorText);
    QCoro::Task<void> listConversations(Pass &pass);
    struct Stop
    {
        QJsonObject conversation;
        bool isChannel;
    };
    [[nodiscard]] static QList<Stop> visitOrder(const Pass &pass);
    Collection closePass(Pass &pass);
    QCoro::Task<VisitEnd> visit(Pass &pass, QJsonObject conversation, bool isChannel);
    // The steps of a visit, in order: the history page (and the latest page, for the threads
    // followed; an end when either could not be read), the threads the owner takes part in and
    // their activity, the page's message groups, the tracked threads ranked, the replies due and
    // those re-read in rotation, the groups carried over from earlier passes, the conversation's
    // cursor, the groups left for the next pass and the place of the next visit.
    QCoro::Task<std::optional<VisitEnd>> readHistory(Pass &pass, Visit &visit);
    void followThreads(Pass &pass, Visit &visit) const;
    static void groupHistory(const Pass &pass, Visit &visit);
    static void rankTracked(const Pass &pass, Visit &visit);
    static QStringList dueReads(Pass &pass, Visit &visit);
    static void carryOverGroups(Pass &pass, Visit &visit);
    static void commitConversation(Pass &pass, const Visit &visit);
    static void saveGroups(Pass &pass, const Visit &visit, bool tookUp);
    static void finishVisit(Pass &pass, Visit &visit);
    // One page of a method that lists messages, read as `call` reads it; a spent budget or a
    // vanished item is handed back, other errors propagate.
    QCoro::Task<PageAnswer> readPage(QString method, QString token, QMap<QString, QString> query);
    // The object of a reply body whose "ok" is true; throws as `call` does for any other.
    [[nodiscard]] static QJsonObject replyOf(const QString &method, const QByteArray &body);
    QCoro::Task<void> readReplies(Pass &pass, Visit &visit, QStringList reads);
    QCoro::Task<bool> takeUpGroups(Pass &pass, Visit &visit);
    QCoro::Task<void> warmUp(Pass &pass, Visit &visit, Group group, QStringList unknown);
    // Records a group's read and tells whether it makes a thread: an eligible message of someone
    // else's after the floor that concerns the owner, or a new one of the owner's in a conversation
    // already known. `produce` then makes the thread.
    bool relevant(Pass &pass, Visit &visit, const QString &key, const Group &group);
    QCoro::Task<void> produce(Pass &pass, Visit &visit, QString key, Group group);
    [[nodiscard]] QString threadID(const Visit &visit, const QString &key) const;
    // An eligible message: neither a notice nor a known bot's.
    [[nodiscard]] bool counts(const GroupMessage &message) const;
    // "slack:" + workspace + ":" + the user: how a user is addressed.
    [[nodiscard]] QString handleOf(const QString &user) const;
    // A user's name for an entry or a contact, `name` as `name` answered it.
    [[nodiscard]] static QString readableName(const QString &user, QString name);
    // What `name` and `plain` give when they need no request (every name involved is known), else
    // nothing.
    [[nodiscard]] std::optional<QString> knownName(const QString &user) const;
    [[nodiscard]] std::optional<QString> knownPlain(const QString &text) const;
    [[nodiscard]] std::optional<QString> channelName(const QString &channel) const;
    // A message of a group as the assembly reads it, and the messages of a group read so (copies of
    // one "ts" not yet dropped, not yet in order).
    [[nodiscard]] static GroupMessage groupMessage(QString ts, std::optional<double> time, std::optional<QString> user,
                                                   QString text, bool notice, const QString &mention);
    [[nodiscard]] static Group groupOf(HeldMessages &messages, const QString &mention);
    // Messages of a page held with what the assembly reads of them; the raw messages of groups (as
    // the saved text holds them); saved groups joined to a visit's.
    [[nodiscard]] static HeldMessage heldOf(SlackMessage message, const QString &mention);
    [[nodiscard]] static HeldMessages heldOf(QList<SlackMessage> messages, const QString &mention);
    [[nodiscard]] static SlackGroups rawGroups(const HeldGroups &groups);
    static void mergeSaved(HeldGroups &groups, const QByteArray &saved);
    [[nodiscard]] bool botAuthor(const std::optional<QString> &user) const;
    // The users a group's assembly names (authors, then the users its texts mention) whose names
    // are not known yet, each once, in the order the assembly first asks for them.
    [[nodiscard]] QStringList unknownNames(const Group &group) const;
    [[nodiscard]] std::optional<QString> peerOf(const Pass &pass, const Visit &visit, const Group &group) const;

    SlackWorkspace m_workspace;
    QDateTime m_since;
    std::optional<double> m_lookbackHours;
    const Clock *m_clock;
    std::shared_ptr<WorkAppSecrets> m_secrets;
    ReadOnlyAPI m_api;
    ConnectorStatus m_status = ConnectorStatus::ready;
    QSet<QString> m_knownConversations;
    QHash<QString, QString> m_names;
    // The names of the channels the owner's conversations list named, by identifier.
    QHash<QString, QString> m_channelNames;
    QSet<QString> m_botUsers;
};

} // namespace Corvick
