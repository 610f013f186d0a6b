#include "CorvickCore/SourceConnector/ReadOnlyAPI.hpp"
#include "CorvickCore/SourceConnector/SourceConnectorLog.hpp"

#include "CorvickCore/SourceConnector/SourceConnector.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/WebPage.hpp"

#include "ConnectorKit/Runtime/ConnectorURL.hpp"
#include "ConnectorKit/Runtime/ExecutionPolicy.hpp"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace Corvick {

namespace {
bool refusedPath(const QString &path)
{
    return path.contains(QLatin1String("..")) || path.contains(QLatin1Char(':')) || path.startsWith(QLatin1Char('/')) ||
           path.contains(QLatin1Char('?')) || path.contains(QLatin1Char('%'));
}

bool isListing(const QString &cacheKey)
{
    const QUrl url(cacheKey, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString last = url.path().section(QLatin1Char('/'), -1);
    return last == QLatin1String("users.conversations") || last == QLatin1String("conversations.list") ||
           last == QLatin1String("chats.json") || last == QLatin1String("circles.json");
}
} // namespace

ReadOnlyAPI::ReadOnlyAPI(QString base, QString appName, std::shared_ptr<ConnectorKit::Transport> transport,
                         PathFilter allowed, const Clock &clock)
    : m_base(std::move(base))
    , m_appName(std::move(appName))
    , m_transport(std::move(transport))
    , m_allowed(std::move(allowed))
    , m_clock(&clock)
    , m_notBefore(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc())
{
}

QString ReadOnlyAPI::urlFor(const QString &path, const QMap<QString, QString> &query) const
{
    // One encoder for path segments and query items: everything outside the unreserved set is
    // escaped, so equal reads give equal texts (the cache key).
    QString url = m_base;
    const QStringList segments = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            url += QLatin1Char('/');
        url += QString::fromLatin1(ConnectorKit::encodeQueryComponent(segments[i]));
    }
    if (query.isEmpty())
        return url;
    QStringList keys = query.keys();
    std::sort(keys.begin(), keys.end(), Text::lessUtf8);
    QString items;
    for (const QString &key : keys) {
        if (!items.isEmpty())
            items += QLatin1Char('&');
        items += QString::fromLatin1(ConnectorKit::encodeQueryComponent(key)) + QLatin1Char('=') +
                 QString::fromLatin1(ConnectorKit::encodeQueryComponent(query.value(key)));
    }
    return url + QLatin1Char('?') + items;
}

QCoro::Task<ConnectorKit::HTTPResponse> ReadOnlyAPI::get(QString path, QString token, QMap<QString, QString> query,
                                                         std::optional<QString> userAgent, QString method)
{
    if (method != QLatin1String("GET") || !m_allowed || !m_allowed(path) || refusedPath(path))
        throw SourceConnectorError::forbidden();
    // A wait refuses even reads this pass already holds.
    if (m_clock->now() < m_notBefore)
        throw SourceConnectorError::rateLimited(m_notBefore);

    const QString key = urlFor(path, query);
    QMap<QString, QString> headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token},
                                   {QStringLiteral("Accept"), QStringLiteral("application/json")}};
    if (userAgent)
        headers.insert(QStringLiteral("User-Agent"), *userAgent);

    if (m_remaining) {
        const auto cached = m_completed.constFind(key);
        if (cached != m_completed.constEnd())
            co_return *cached;
        if (*m_remaining <= 0)
            throw SourceConnectorError::deferred();
        // Charged before the request is built and sent: a request that fails still counts.
        --*m_remaining;
    }

    std::optional<ConnectorKit::GetRequest> request;
    try {
        request.emplace(ConnectorKit::RequestBuilder::direct(key, headers, requestTimeout));
    } catch (const std::exception &) {
        throw SourceConnectorError::invalidResponse();
    }

    ConnectorKit::HTTPResponse response;
    bool sent = false;
    try {
        response = co_await m_transport->get(std::move(*request), {});
        sent = true;
    } catch (const std::exception &error) {
        // The request description is redacted; the error text never holds the token.
        qInfo(sourceConnectorLog) << m_appName << "read of" << path << "failed:" << error.what();
    }
    if (!sent)
        throw SourceConnectorError::invalidResponse();

    const int status = response.status;
    // A web page in place of the API's answer is an outage or a wrong address in between (a
    // proxy, a maintenance or sign-in page), not a record that went away, and not bad data: with a
    // 200 too, nothing is read from it and the next check tries again.
    const bool webPage = isWebPage(response.body, response.header(QStringLiteral("Content-Type")));
    if (status >= 200 && status <= 299 && !webPage) {
        m_rateLimitFailures = 0;
        if (m_remaining && m_completed.size() < cacheLimit)
            m_completed.insert(key, response);
        co_return response;
    }
    if (status == 401 || (status == 403 && path == QLatin1String("my/profile.json")))
        throw SourceConnectorError::reconnect(m_appName);
    // An inactive account answers every read so, marked by its reason.
    if (status == 404 && response.header(QStringLiteral("Reason"))
                                 .value_or(QString())
                                 .trimmed()
                                 .compare(QLatin1String("Account Inactive"), Qt::CaseInsensitive) == 0)
        throw SourceConnectorError::accountInactive(m_appName);
    if (status == 429)
        throw SourceConnectorError::rateLimited(rateLimit(response));
    if (webPage)
        throw SourceConnectorError::unavailable(m_appName, QStringLiteral("a web page came back, HTTP ") +
                                                               QString::number(status));
    if (status == 403 || status == 404)
        throw SourceConnectorError::inaccessible();
    if (status >= 500 && status <= 599)
        throw SourceConnectorError::unavailable(m_appName, QStringLiteral("HTTP ") + QString::number(status));
    throw SourceConnectorError::invalidResponse();
}

QDateTime ReadOnlyAPI::rateLimit(const ConnectorKit::HTTPResponse &response)
{
    ++m_rateLimitFailures;
    const QDateTime now = m_clock->now();
    const QString header = response.header(QStringLiteral("Retry-After")).value_or(QString());
    double delay = std::pow(2.0, std::min(m_rateLimitFailures, 11));
    if (const auto asked = ConnectorKit::retryAfterSeconds(header, now))
        delay = *asked;
    // One reply must not silence the app until a restart: the wait it asks for is capped like the
    // back-off, and every wait lasts at least a second.
    delay = std::clamp(delay, 1.0, maxBackoff);
    m_notBefore = now.addMSecs(qint64(std::ceil(delay * 1000.0)));
    return m_notBefore;
}

void ReadOnlyAPI::beginCollection(bool preservingReads)
{
    if (!preservingReads)
        m_completed.clear();
    for (auto it = m_completed.begin(); it != m_completed.end();) {
        if (isListing(it.key()))
            it = m_completed.erase(it);
        else
            ++it;
    }
    m_remaining = passBudget;
}

void ReadOnlyAPI::finishCollection()
{
    m_completed.clear();
    m_remaining.reset();
}

} // namespace Corvick
