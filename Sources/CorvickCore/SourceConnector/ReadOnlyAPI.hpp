// ReadOnlyAPI: the guarded GET client every work-app read goes through. It keeps access read-only
// (GET only, an allow-list of paths, no path tricks), polite (a request budget per collection pass,
// a cache of the pass's reads, a rate-limit wait with back-off) and maps HTTP statuses onto
// SourceConnectorError.
#pragma once

#include "CorvickCore/Support/Clock.hpp"

#include "ConnectorKit/Runtime/Transport.hpp"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace Corvick {

class ReadOnlyAPI
{
public:
    using PathFilter = std::function<bool(const QString &)>;

    static constexpr int passBudget = 35;
    static constexpr int cacheLimit = 256;
    static constexpr double requestTimeout = 30;
    static constexpr double maxBackoff = 3600;

    // `base` ends with "/" (for example "https://slack.com/api/"); `appName` ("Slack" or
    // "Basecamp") names the app in the reconnect error. `clock` must outlive the client.
    ReadOnlyAPI(QString base, QString appName, std::shared_ptr<ConnectorKit::Transport> transport, PathFilter allowed,
                const Clock &clock = Clock::system());

    [[nodiscard]] const QString &base() const { return m_base; }

    // One guarded read of `path` under the base. Throws SourceConnectorError: forbidden (refused
    // before anything else), rateLimited, deferred, invalidResponse, reconnect, inaccessible.
    QCoro::Task<ConnectorKit::HTTPResponse> get(QString path, QString token, QMap<QString, QString> query,
                                                std::optional<QString> userAgent = std::nullopt,
                                                QString method = QStringLiteral("GET"));

    // Starts a pass: a fresh budget; the cached reads are dropped unless `preservingReads`, and the
    // listings are always dropped so that every pass lists afresh.
    void beginCollection(bool preservingReads);
    // Ends a pass: no budget, nothing cached.
    void finishCollection();

    // The URL text a read of `path` with `query` goes to (also its cache key).
    [[nodiscard]] QString urlFor(const QString &path, const QMap<QString, QString> &query) const;

    [[nodiscard]] const QDateTime &notBefore() const { return m_notBefore; }
    [[nodiscard]] int rateLimitFailures() const { return m_rateLimitFailures; }
    [[nodiscard]] std::optional<int> remaining() const { return m_remaining; }
    [[nodiscard]] qsizetype cachedCount() const { return m_completed.size(); }

private:
    [[nodiscard]] QDateTime rateLimit(const ConnectorKit::HTTPResponse &response);

    QString m_base;
    QString m_appName;
    std::shared_ptr<ConnectorKit::Transport> m_transport;
    PathFilter m_allowed;
    const Clock *m_clock;
    QDateTime m_notBefore;
    int m_rateLimitFailures = 0;
    QHash<QString, ConnectorKit::HTTPResponse> m_completed;
    std::optional<int> m_remaining;
};

} // namespace Corvick
