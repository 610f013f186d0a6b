// BasecampSignIn: the Basecamp connection sequence without a screen. `connect` runs the OAuth
// sign-in through the loopback redirect up to the list of accounts and stores the three secrets;
// `choose` records the account the owner picks. The setup screen drives both.
#pragma once

#include "CorvickCore/BasecampAuth/BasecampToken.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/SourceConnector/WorkAppSecrets.hpp"

#include "ConnectorKit/Runtime/Transport.hpp"

#include <QList>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace Corvick {

class Store;

// Where the browser's redirect arrives: the loopback listener of the application.
class LoginRedirect
{
public:
    virtual ~LoginRedirect() = default;
    // Listens, calls `open` once listening, and yields the authorization code of the redirect
    // whose state equals `state`.
    virtual QCoro::Task<QString> receive(QString state, std::function<void()> open) = 0;
};

class BasecampSignIn
{
public:
    struct Services
    {
        std::shared_ptr<LoginRedirect> redirect;
        // Opens the authorization page in the owner's browser.
        std::function<void(const QUrl &)> openBrowser;
        std::shared_ptr<BasecampTokenClient> tokenClient;
        // For the account list.
        std::shared_ptr<ConnectorKit::Transport> transport;
        std::shared_ptr<WorkAppSecrets> secrets;
        // The OAuth service root, without a trailing slash.
        QString oauthBase = QStringLiteral("https://launchpad.37signals.com");
    };

    // What the owner typed: the integration's client id and secret and a contact e-mail (sent in
    // the User-Agent, as Basecamp asks).
    struct Credentials
    {
        QString clientID;
        QString clientSecret;
        QString contactEmail;
    };

    struct Found
    {
        QList<BasecampAccount> accounts;
        // "Choose an account." or "No Basecamp accounts found."
        QString message;
    };

    explicit BasecampSignIn(Services services);

    // Receives the code, exchanges it for a token, lists the accounts and only then writes the
    // contact e-mail, the client secret and the token, in that order. Throws CorvickError
    // "Basecamp sign-in isn't configured. …" before listening when the client id or secret is
    // empty or the e-mail has no "@"; any failure later stops the sequence with nothing written.
    QCoro::Task<Found> connect(Credentials credentials);

    // Two fresh random UUIDs, upper case, one after the other (72 characters).
    [[nodiscard]] static QString newState();

    // Records the picked account in config.json ("workApps", in one read-modify-write that keeps
    // every other setting), drops its reconnect notice and saves the store. Returns
    // "Connected to " + the account name. Throws CorvickError when config.json exists but cannot
    // be read (it is then left alone) or cannot be written.
    static QString choose(Store &store, const BasecampAccount &account, const QString &clientID);

private:
    Services m_services;
};

} // namespace Corvick
