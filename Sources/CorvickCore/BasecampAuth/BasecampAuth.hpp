// BasecampAuth: the fixed pieces of the Basecamp OAuth sign-in (redirect, authorization URL, the
// account list) and the access token every Basecamp pass starts with, refreshed from the stored
// token shortly before it expires.
#pragma once

#include "CorvickCore/BasecampAuth/BasecampToken.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/SourceConnector/WorkAppSecrets.hpp"
#include "CorvickCore/Support/Clock.hpp"

#include "ConnectorKit/Runtime/Transport.hpp"

#include <QList>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Corvick::BasecampAuth {

inline constexpr char16_t tokenKey[] = u"basecamp:token";
inline constexpr char16_t clientSecretKey[] = u"basecamp:client-secret";
inline constexpr char16_t contactEmailKey[] = u"basecamp:contact-email";
// Fewer seconds than this left on the access token and a pass refreshes it first.
inline constexpr qint64 refreshMargin = 600;

// No client id, client secret or contact e-mail is built into the program: these yield none and
// `hasBundledCredentials` is false, so the owner always enters the integration's own.
[[nodiscard]] std::optional<QString> bundledClientID();
[[nodiscard]] std::optional<QString> bundledClientSecret();
[[nodiscard]] std::optional<QString> bundledContactEmail();
[[nodiscard]] bool hasBundledCredentials();

// "http://127.0.0.1:47815/basecamp/callback", where the loopback listener waits.
[[nodiscard]] QString redirectURL();
// The OAuth service's "/authorization/new" with "type", "client_id", "redirect_uri" and "state".
// `base` is the service root without a trailing slash.
[[nodiscard]] QUrl authorizationURL(const QString &clientID, const QString &state,
                                    const QString &base = QStringLiteral("https://launchpad.37signals.com"));

// The Basecamp 3 ("bc3") accounts the token can read, in reply order. Errors of the read client
// pass through; a body that is not JSON throws ConnectorKit::ConnectorError, one that is not an
// object SourceConnectorError invalidResponse.
QCoro::Task<QList<BasecampAccount>> accounts(QString token, QString contactEmail,
                                             std::shared_ptr<ConnectorKit::Transport> transport,
                                             QString base = QStringLiteral("https://launchpad.37signals.com"));

// How `token` treats the stored refresh token: `force` refreshes whatever time is left (an access
// token the service refused before its time); `done`, when given, is set when a refresh was made.
struct Refresh
{
    bool force = false;
    bool *done = nullptr;
};

// The access token to send: the stored one while at least `refreshMargin` seconds remain, else a
// refreshed one, stored before it is returned. Every failure is SourceConnectorError
// reconnect("Basecamp") and leaves the stored token as it was.
QCoro::Task<QString> token(QString clientID, std::shared_ptr<WorkAppSecrets> secrets,
                           std::shared_ptr<BasecampTokenClient> client, const Clock &clock = Clock::system(),
                           Refresh refresh = {});

} // namespace Corvick::BasecampAuth
