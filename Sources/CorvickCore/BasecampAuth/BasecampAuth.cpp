#include "CorvickCore/BasecampAuth/BasecampAuth.hpp"

#include "CorvickCore/BasecampAuth/BasecampAuthLog.hpp"
#include "CorvickCore/SourceConnector/ReadOnlyAPI.hpp"
#include "CorvickCore/SourceConnector/SourceConnector.hpp"

#include "ConnectorKit/JSON/JSONValue.hpp"

namespace Corvick::BasecampAuth {

std::optional<QString> bundledClientID()
{
    return std::nullopt;
}

std::optional<QString> bundledClientSecret()
{
    return std::nullopt;
}

std::optional<QString> bundledContactEmail()
{
    return std::nullopt;
}

bool hasBundledCredentials()
{
    const auto id = bundledClientID();
    const auto secret = bundledClientSecret();
    return id && !id->isEmpty() && secret && !secret->isEmpty();
}

QString redirectURL()
{
    return QStringLiteral("http://127.0.0.1:47815/basecamp/callback");
}

QUrl authorizationURL(const QString &clientID, const QString &state, const QString &base)
{
    QUrl url(base + QStringLiteral("/authorization/new"));
    // Every value fully percent-encoded, so "&", "=" and "+" inside one cannot split or change it.
    QString query;
    const auto item = [&query](const char *name, const QString &value) {
        if (!query.isEmpty())
            query += QLatin1Char('&');
        query += QLatin1String(name) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    item("type", QStringLiteral("web_server"));
    item("client_id", clientID);
    item("redirect_uri", redirectURL());
    item("state", state);
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

QCoro::Task<QList<BasecampAccount>> accounts(QString token, QString contactEmail,
                                             std::shared_ptr<ConnectorKit::Transport> transport, QString base)
{
    ReadOnlyAPI api(base + QLatin1Char('/'), QStringLiteral("Basecamp"), std::move(transport),
                    [](const QString &path) { return path == QLatin1String("authorization.json"); });
    const QString userAgent = QStringLiteral("Corvick (") + contactEmail + QLatin1Char(')');
    auto reading = api.get(QStringLiteral("authorization.json"), token, {}, userAgent);
    const ConnectorKit::HTTPResponse response = co_await std::move(reading);
    // The exact-integer reader keeps every digit of a large account id.
    const ConnectorKit::JSONValue reply = ConnectorKit::JSONValue::parse(response.body);
    if (!reply.isObject())
        throw SourceConnectorError::invalidResponse();
    QList<BasecampAccount> found;
    for (const ConnectorKit::JSONValue &entry : reply.member(QStringLiteral("accounts")).toArray()) {
        const ConnectorKit::JSONValue &product = entry.member(QStringLiteral("product"));
        const ConnectorKit::JSONValue &id = entry.member(QStringLiteral("id"));
        const ConnectorKit::JSONValue &name = entry.member(QStringLiteral("name"));
        if (!product.isString() || product.toString() != QLatin1String("bc3") || !id.isNumber() || !name.isString())
            continue;
        found.append(BasecampAccount{id.text().value_or(QString()), name.toString()});
    }
    co_return found;
}

namespace {
SourceConnectorError reconnect()
{
    return SourceConnectorError::reconnect(QStringLiteral("Basecamp"));
}
} // namespace

QCoro::Task<QString> token(QString clientID, std::shared_ptr<WorkAppSecrets> secrets,
                           std::shared_ptr<BasecampTokenClient> client, const Clock &clock, Refresh refresh)
{
    std::optional<BasecampToken> stored;
    try {
        auto reading = secrets->secret(QString::fromUtf16(tokenKey));
        const QString text = co_await std::move(reading);
        stored = BasecampToken::decode(text.toUtf8());
    } catch (const SecretStoreUnavailable &) {
        // Nothing to reconnect: the token can't be read until a keyring runs.
        throw;
    } catch (const std::exception &) {
        qInfo(basecampAuthLog) << "the stored Basecamp token is missing or unreadable";
    }
    if (!stored)
        throw reconnect();
    if (!refresh.force && clock.now().msecsTo(stored->expiresAt) >= refreshMargin * 1000)
        co_return stored->accessToken;

    std::optional<QString> written;
    try {
        auto secretReading = secrets->secret(QString::fromUtf16(clientSecretKey));
        const QString clientSecret = co_await std::move(secretReading);
        QMap<QString, QString> parameters;
        parameters.insert(QStringLiteral("type"), QStringLiteral("refresh"));
        parameters.insert(QStringLiteral("refresh_token"), stored->refreshToken);
        parameters.insert(QStringLiteral("client_id"), clientID);
        parameters.insert(QStringLiteral("redirect_uri"), redirectURL());
        parameters.insert(QStringLiteral("client_secret"), clientSecret);
        auto exchanging = client->exchange(std::move(parameters));
        const BasecampToken fresh = co_await std::move(exchanging);
        auto writing = secrets->set(QString::fromUtf8(fresh.encode()), QString::fromUtf16(tokenKey));
        co_await std::move(writing);
        written = fresh.accessToken;
        if (refresh.done)
            *refresh.done = true;
    } catch (const std::exception &) {
        qInfo(basecampAuthLog) << "the Basecamp token could not be refreshed";
    }
    if (!written)
        throw reconnect();
    co_return *written;
}

} // namespace Corvick::BasecampAuth
