// BasecampConnector: the work-app reader of one connected Basecamp 3 account. It reads only its
// allowed paths through a ReadOnlyAPI, one page of any list per pass, and carries the series of
// passes that share one cutoff in its cursor (the pass itself is in BasecampCollect.cpp).
#pragma once

#include "CorvickCore/BasecampAuth/BasecampToken.hpp"
#include "CorvickCore/BasecampConnector/BasecampCursor.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/SourceConnector/ReadOnlyAPI.hpp"
#include "CorvickCore/SourceConnector/SourceConnector.hpp"
#include "CorvickCore/SourceConnector/WorkAppSecrets.hpp"
#include "CorvickCore/Support/Clock.hpp"

#include "ConnectorKit/Runtime/Transport.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace Corvick {

class BasecampConnector final : public SourceConnector
{
public:
    static inline const QString apiBase = QStringLiteral("https://3.basecampapi.com/");
    static constexpr qint64 catchingUpAfter = 3;

    // `base` is the Basecamp 3 API base with its trailing slash (tests pass their own host); the
    // reads go to `base` + account id + "/". `clock` must outlive the connector.
    BasecampConnector(BasecampAccount account, QString clientID, QDateTime since,
                      std::shared_ptr<WorkAppSecrets> secrets, std::shared_ptr<ConnectorKit::Transport> transport,
                      std::shared_ptr<BasecampTokenClient> tokenClient, std::optional<double> lookbackHours,
                      const Clock &clock = Clock::system(), QString base = apiBase);

    [[nodiscard]] QString id() const override { return QStringLiteral("basecamp:") + m_account.id; }
    [[nodiscard]] QString displayName() const override { return QStringLiteral("Basecamp"); }
    [[nodiscard]] Source source() const override { return Source::basecamp; }
    [[nodiscard]] ConnectorStatus status() const override { return m_status; }
    // "Basecamp is catching up" from the third deferred pass of a series on.
    [[nodiscard]] std::optional<QString> collectionNote() const override;
    void setKnownConversations(QSet<QString> conversationIDs) override
    {
        m_knownConversations = std::move(conversationIDs);
    }
    QCoro::Task<Collection> collect(std::optional<QString> cursor) override;

    // The paths the read client may read, relative to the account: six lists and the record paths.
    [[nodiscard]] static bool allowed(const QString &path);
    // The readable path of an absolute https URL of this account on the API host; none for any
    // other value (another host or scheme, a query or fragment, another account, a refused path).
    [[nodiscard]] std::optional<QString> linkedPath(const QJsonValue &value) const;
    // The page-bookkeeping key of a list read: the path followed by the sorted raw query pairs.
    [[nodiscard]] static QString listKey(const QString &path, const QMap<QString, QString> &query);
    // One page of a list, the page `pages` names (1 by default). With a cutoff, a record not newer
    // than it ends the list; otherwise a `rel="next"` Link parks the next page in `nextPages`.
    // Read errors pass through; a body that is not JSON throws Json::JsonError, one that is not an
    // array of objects SourceConnectorError invalidResponse.
    QCoro::Task<QList<QJsonObject>> list(QString path, QString token, QMap<QString, QString> query, QString contact,
                                         std::optional<QDateTime> cutoff);
    // Throws SourceConnectorError deferred after moving a parked next page of `listKey` into
    // `pages`; otherwise marks `unit` finished.
    void finishUnit(const QString &unit, const std::optional<QString> &listKey);

    // A record's "created_at", else a date before every real one.
    [[nodiscard]] static QDateTime date(const QJsonObject &record);
    // The text of an id: a number's digits (a fraction in shortest round-trip form), a string as it
    // is, anything else empty.
    [[nodiscard]] static QString sid(const QJsonValue &value);
    // `sid` of the record's creator's "id".
    [[nodiscard]] static QString creator(const QJsonObject &record);
    // Rich text as plain text: line breaks for "<br>" and between blocks, a mention as its name,
    // the other tags removed, character references decoded, white space trimmed.
    [[nodiscard]] static QString plain(const QString &text);
    // The conversation of `parent` made of `records` (the parent first, then its comments or lines,
    // or the to-do alone): entries in creation order, the last other writer as contact. None without
    // records or without a bucket and parent id.
    [[nodiscard]] static std::optional<ThreadCtx> threadOf(const BasecampAccount &account, const QString &ownerID,
                                                           const QJsonObject &parent,
                                                           const QList<QJsonObject> &records);

    [[nodiscard]] const BasecampAccount &account() const { return m_account; }
    [[nodiscard]] const QString &clientID() const { return m_clientID; }
    [[nodiscard]] const QDateTime &since() const { return m_since; }
    [[nodiscard]] std::optional<double> lookbackHours() const { return m_lookbackHours; }
    [[nodiscard]] const QSet<QString> &knownConversations() const { return m_knownConversations; }
    [[nodiscard]] const QMap<QString, qint64> &pages() const { return m_pages; }
    [[nodiscard]] const QMap<QString, qint64> &nextPages() const { return m_nextPages; }
    [[nodiscard]] const QString &lastListKey() const { return m_lastListKey; }
    [[nodiscard]] const QSet<QString> &completed() const { return m_completed; }
    [[nodiscard]] const QSet<QString> &participatedParents() const { return m_participatedParents; }
    [[nodiscard]] qint64 deferredChecks() const { return m_deferredChecks; }
    [[nodiscard]] const std::optional<QDateTime> &collectionStarted() const { return m_collectionStarted; }
    [[nodiscard]] ReadOnlyAPI &api() { return m_api; }

private:
    // A 2xx reply whose body cannot be used, kept apart from a failed read: one bad item must not
    // fail every pass of a series. `error` is what the pass throws where the body is not an item's.
    struct UnusableBody : std::exception
    {
        std::exception_ptr error;
        const char *reason = "";
        [[nodiscard]] const char *what() const noexcept override { return reason; }
    };
    struct Pass;
    enum class Unit { chats, pings };
    QCoro::Task<QList<QJsonObject>> readList(QString path, QString token, QMap<QString, QString> query, QString contact,
                                             std::optional<QDateTime> cutoff);
    QCoro::Task<QJsonValue> readRecord(QString path, QString token, QString userAgent);
    QCoro::Task<void> phases(Pass &pass);
    QCoro::Task<void> recordings(Pass &pass, QString type);
    QCoro::Task<void> parent(Pass &pass, QString type, QString parentID, QString path);
    QCoro::Task<void> assignments(Pass &pass);
    QCoro::Task<void> todo(Pass &pass, QString todoID, QString path);
    QCoro::Task<void> chatUnit(Pass &pass, Unit unit);
    QCoro::Task<void> chat(Pass &pass, Unit unit, QJsonObject record);
    [[nodiscard]] bool mentions(const Pass &pass, const QJsonObject &record) const;
    void add(Pass &pass, const QJsonObject &parent, const QList<QJsonObject> &records, bool signal) const;
    [[nodiscard]] QByteArray checkpoint(const Pass &pass, bool finished) const;
    // Finishes an item whose read failed in a way that would fail it again; rethrows any other failure.
    void skipItem(const QString &unitKey, const std::exception_ptr &failure);

    BasecampAccount m_account;
    QString m_clientID;
    QDateTime m_since;
    std::optional<double> m_lookbackHours;
    const Clock *m_clock;
    std::shared_ptr<WorkAppSecrets> m_secrets;
    std::shared_ptr<BasecampTokenClient> m_tokenClient;
    QString m_apiHost;
    ReadOnlyAPI m_api;
    QSet<QString> m_knownConversations;
    ConnectorStatus m_status = ConnectorStatus::ready;
    std::optional<QDateTime> m_collectionStarted;
    QMap<QString, qint64> m_pages;
    QMap<QString, qint64> m_nextPages;
    QString m_lastListKey;
    QSet<QString> m_completed;
    QSet<QString> m_participatedParents;
    qint64 m_deferredChecks = 0;
};

} // namespace Corvick
