// What every work-app reader (a Slack workspace, a Basecamp account) adds to the reader contract
// towards the engine, the reader's status and the one error type of all work-app code.
#pragma once

#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Platform/SourceReader.hpp"
#include "CorvickCore/Support/Error.hpp"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace Corvick {

class ReadOnlyAPI;

enum class ConnectorStatus { ready, notSetUp, needsReconnect };

// The failures of work-app reads. `message()` is the owner-facing description; it never holds a
// token, a URL or text from the app.
class SourceConnectorError : public Error
{
public:
    enum class Kind { reconnect, rateLimited, invalidResponse, forbidden, deferred, inaccessible };

    // The stored credentials stopped working; `app` is "Slack" or "Basecamp".
    // The app could not answer for now (its own error, an outage page, a server error): what it
    // said, and that the next check tries again.
    [[nodiscard]] static SourceConnectorError unavailable(const QString &app, const QString &what);
    [[nodiscard]] static SourceConnectorError reconnect(const QString &app);
    // No request goes out before `notBefore`.
    [[nodiscard]] static SourceConnectorError rateLimited(const QDateTime &notBefore);
    [[nodiscard]] static SourceConnectorError invalidResponse();
    // An `invalidResponse` that says which scopes the token lacks ("channels:history", or several
    // separated by commas); without a usable scope name, the plain `invalidResponse`.
    [[nodiscard]] static SourceConnectorError missingScope(const QString &app, const QString &scopes);
    // Every read of the account is refused until it is active again (an ended trial, a suspended
    // account): an `invalidResponse`, so that no item is passed over for it, that says so.
    [[nodiscard]] static SourceConnectorError accountInactive(const QString &app);
    [[nodiscard]] static SourceConnectorError forbidden();
    // The pass's request budget is spent; the work goes on in the next pass.
    [[nodiscard]] static SourceConnectorError deferred();
    [[nodiscard]] static SourceConnectorError inaccessible();

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    [[nodiscard]] const QString &app() const noexcept { return m_app; }
    [[nodiscard]] const QDateTime &notBefore() const noexcept { return m_notBefore; }
    [[nodiscard]] const QString &description() const noexcept { return message(); }

    friend bool operator==(const SourceConnectorError &a, const SourceConnectorError &b)
    {
        return a.m_kind == b.m_kind && a.m_app == b.m_app && a.m_notBefore == b.m_notBefore;
    }

private:
    SourceConnectorError(Kind kind, QString app, QDateTime notBefore);
    SourceConnectorError(Kind kind, QString app, QDateTime notBefore, const QString &description);
    Kind m_kind;
    QString m_app;
    QDateTime m_notBefore;
};

// One connected workspace or account. The engine keeps the same objects from cycle to cycle
// (held by shared_ptr) and never runs two passes of one reader at once.
class SourceConnector : public SourceReader, public std::enable_shared_from_this<SourceConnector>
{
public:
    // id(): "slack:" + workspace id or "basecamp:" + account id, also the key of the reconnect
    // notice.
    // "Slack" or "Basecamp".
    [[nodiscard]] virtual QString displayName() const = 0;
    [[nodiscard]] virtual Source source() const = 0;
    [[nodiscard]] virtual ConnectorStatus status() const = 0;
    // A short note on the progress of collection, or none.
    [[nodiscard]] virtual std::optional<QString> collectionNote() const = 0;
    // The identifiers of the conversations that already belong to jobs; replaces the previous set.
    virtual void setKnownConversations(QSet<QString> conversationIDs) = 0;
    // collect() throws SourceConnectorError (or another error).
    // The address that opens the thread in its app: the thread's `openURL` when it is a valid URL
    // whose scheme is https or slack; none otherwise (the text may come from the app's server).
    [[nodiscard]] virtual std::optional<QUrl> openURL(const ThreadCtx &thread) const;

protected:
    // Whether a pass that spent its request budget (a `deferred` error) ends with what it read,
    // or fails.
    enum class Deferral { endsPass, fails };
    // Ends a collection pass of `api` with what the pass threw (`thrown`, or none): the pass's
    // reads close, a deferred pass that may end returns true, and any other failure is thrown on,
    // a refused token first turning `status` to `needsReconnect`.
    static bool endPass(ReadOnlyAPI &api, ConnectorStatus &status, const std::exception_ptr &thrown, Deferral deferral);
};

} // namespace Corvick
