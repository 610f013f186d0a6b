#include "CorvickCore/BasecampAuth/LaunchpadTokenClient.hpp"

#include "CorvickCore/BasecampAuth/BasecampAuthLog.hpp"
#include "CorvickCore/SourceConnector/SourceConnector.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace Corvick {

LaunchpadTokenClient::LaunchpadTokenClient(ConnectorKit::URLSessionTransport::Options options, QString base,
                                           const Clock &clock)
    : m_options(std::move(options))
    , m_base(std::move(base))
    , m_clock(&clock)
{
}

QString LaunchpadTokenClient::defaultBase()
{
    return QStringLiteral("https://launchpad.37signals.com");
}

QByteArray LaunchpadTokenClient::formBody(const QMap<QString, QString> &parameters)
{
    QStringList names = parameters.keys();
    std::sort(names.begin(), names.end(), Text::lessUtf8);
    QByteArray body;
    for (const QString &name : names) {
        if (!body.isEmpty())
            body += '&';
        // Everything outside the unreserved set is escaped, "+" included, so a plus sign in a
        // value never reads as a space.
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(parameters.value(name));
    }
    return body;
}

BasecampToken LaunchpadTokenClient::decode(const QByteArray &body, const QMap<QString, QString> &parameters) const
{
    const QJsonObject reply = Json::parseObject(body);
    if (reply.isEmpty())
        throw Json::JsonError(QStringLiteral("The token reply is empty."));
    BasecampToken token;
    const QJsonValue access = reply.value(QLatin1String("access_token"));
    if (!access.isString())
        throw Json::JsonError(QStringLiteral("The token reply has no access token."));
    token.accessToken = access.toString();
    const QJsonValue refresh = reply.value(QLatin1String("refresh_token"));
    if (refresh.isString())
        token.refreshToken = refresh.toString();
    else if (parameters.contains(QStringLiteral("refresh_token")))
        token.refreshToken = parameters.value(QStringLiteral("refresh_token"));
    else
        throw Json::JsonError(QStringLiteral("The token reply has no refresh token."));
    const QJsonValue expiresIn = reply.value(QLatin1String("expires_in"));
    // A number only: "3600" as a string is refused. A lifetime beyond any real date is refused too,
    // rather than overflowing the instant.
    if (!expiresIn.isDouble() || !std::isfinite(expiresIn.toDouble()) || std::fabs(expiresIn.toDouble()) > 1e11)
        throw Json::JsonError(QStringLiteral("The token reply has no usable lifetime."));
    token.expiresAt = m_clock->now().addMSecs(std::llround(expiresIn.toDouble() * 1000.0));
    return token;
}

QCoro::Task<BasecampToken> LaunchpadTokenClient::exchange(QMap<QString, QString> parameters)
{
    ConnectorKit::ExchangeRequest request;
    request.method = "POST";
    request.url = m_base + QStringLiteral("/authorization/token");
    request.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    request.body = formBody(parameters);
    request.timeout = timeout;

    // A session of its own for every exchange: nothing is kept or reused between them.
    ConnectorKit::URLSessionTransport session(m_options);
    std::optional<ConnectorKit::HTTPResponse> response;
    try {
        auto sending = session.exchange(std::move(request));
        response = co_await std::move(sending);
    } catch (const std::exception &error) {
        // The error names the failure only; the form body (secrets, code) is never logged.
        qInfo(basecampAuthLog) << "Basecamp token request failed:" << error.what();
    }
    if (!response)
        throw SourceConnectorError::reconnect(QStringLiteral("Basecamp"));
    if (response->status < 200 || response->status > 299) {
        qInfo(basecampAuthLog) << "Basecamp token endpoint answered" << response->status;
        throw SourceConnectorError::reconnect(QStringLiteral("Basecamp"));
    }
    std::optional<BasecampToken> token;
    try {
        token = decode(response->body, parameters);
    } catch (const std::exception &) {
        qInfo(basecampAuthLog) << "Basecamp token reply unreadable";
    }
    if (!token)
        throw SourceConnectorError::reconnect(QStringLiteral("Basecamp"));
    co_return std::move(*token);
}

} // namespace Corvick
