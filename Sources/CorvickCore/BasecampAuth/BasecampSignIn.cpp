#include "CorvickCore/BasecampAuth/BasecampSignIn.hpp"

#include "CorvickCore/BasecampAuth/BasecampAuth.hpp"
#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Persistence/ConfigFile.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "Foundation/BoundedFile.hpp"

#include <QFileInfo>
#include <QUuid>

namespace Corvick {

BasecampSignIn::BasecampSignIn(Services services)
    : m_services(std::move(services))
{
}

QString BasecampSignIn::newState()
{
    return (QUuid::createUuid().toString(QUuid::WithoutBraces) + QUuid::createUuid().toString(QUuid::WithoutBraces))
        .toUpper();
}

QCoro::Task<BasecampSignIn::Found> BasecampSignIn::connect(Credentials credentials)
{
    if (credentials.clientID.isEmpty() || credentials.clientSecret.isEmpty() ||
        !credentials.contactEmail.contains(QLatin1Char('@')))
        throw CorvickError(
            QStringLiteral("Basecamp sign-in isn't configured. Enter your integration's client ID and client secret."));

    const Services services = m_services;
    const QString state = newState();
    const QUrl authorization = BasecampAuth::authorizationURL(credentials.clientID, state, services.oauthBase);
    std::function<void()> open = [openBrowser = services.openBrowser, authorization] { openBrowser(authorization); };
    auto receiving = services.redirect->receive(state, std::move(open));
    const QString code = co_await std::move(receiving);

    QMap<QString, QString> parameters;
    parameters.insert(QStringLiteral("client_id"), credentials.clientID);
    parameters.insert(QStringLiteral("client_secret"), credentials.clientSecret);
    parameters.insert(QStringLiteral("code"), code);
    parameters.insert(QStringLiteral("redirect_uri"), BasecampAuth::redirectURL());
    parameters.insert(QStringLiteral("type"), QStringLiteral("web_server"));
    auto exchanging = services.tokenClient->exchange(std::move(parameters));
    const BasecampToken token = co_await std::move(exchanging);

    auto listing =
        BasecampAuth::accounts(token.accessToken, credentials.contactEmail, services.transport, services.oauthBase);
    Found found;
    found.accounts = co_await std::move(listing);

    auto email = services.secrets->set(credentials.contactEmail, QString::fromUtf16(BasecampAuth::contactEmailKey));
    co_await std::move(email);
    auto secret = services.secrets->set(credentials.clientSecret, QString::fromUtf16(BasecampAuth::clientSecretKey));
    co_await std::move(secret);
    auto stored = services.secrets->set(QString::fromUtf8(token.encode()), QString::fromUtf16(BasecampAuth::tokenKey));
    co_await std::move(stored);

    found.message =
        found.accounts.isEmpty() ? QStringLiteral("No Basecamp accounts found.") : QStringLiteral("Choose an account.");
    co_return found;
}

QString BasecampSignIn::choose(Store &store, const BasecampAccount &account, const QString &clientID)
{
    if (store.readOnly())
        throw CorvickError(store.readOnlyReason().value_or(QStringLiteral("The data folder is read-only.")));
    const QString path = store.filePath(ConfigFile::name);
    QJsonObject config;
    WorkApps workApps;
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        // The owner's other settings must survive: a file that does not read is left alone.
        try {
            config = Json::parseObject(Foundation::BoundedFile::read(path));
            if (const auto present = Json::optionalObject(config, u"workApps"))
                workApps = WorkApps::fromJson(*present);
        } catch (const std::exception &) {
            throw CorvickError(
                QStringLiteral("Couldn't save the Basecamp account because config.json couldn't be read."));
        }
    }
    workApps.basecamp.removeIf([&account](const BasecampAccount &existing) { return existing.id == account.id; });
    workApps.basecamp.append(account);
    workApps.basecampClientID = clientID;
    config.insert(QStringLiteral("workApps"), workApps.toJson());
    AtomicFile::write(path, Json::pretty(config));

    if (auto &notices = store.state().connectorReconnect)
        notices->remove(QStringLiteral("basecamp:") + account.id);
    store.save();
    return QStringLiteral("Connected to ") + account.name;
}

} // namespace Corvick
