// LaunchpadTokenClient: the Basecamp OAuth token endpoint, the only POST of the work apps. Each
// exchange opens its own HTTPS session (a fresh connection, no cookies), follows no redirect and
// turns every failure into "Reconnect Basecamp".
#pragma once

#include "CorvickCore/BasecampAuth/BasecampToken.hpp"
#include "CorvickCore/Support/Clock.hpp"

#include "ConnectorKit/Runtime/Transport.hpp"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace Corvick {

class LaunchpadTokenClient final : public BasecampTokenClient
{
public:
    static constexpr double timeout = 30;

    // `options` are the transport's (a test server and its CA); `base` is the OAuth service root
    // without a trailing slash. `clock` must outlive the client.
    explicit LaunchpadTokenClient(ConnectorKit::URLSessionTransport::Options options = {}, QString base = defaultBase(),
                                  const Clock &clock = Clock::system());

    [[nodiscard]] static QString defaultBase();

    // Throws SourceConnectorError reconnect("Basecamp") for every failure: no connection, a status
    // outside 200-299 (a redirect too), a reply `decode` refuses.
    QCoro::Task<BasecampToken> exchange(QMap<QString, QString> parameters) override;

    // Reads a token reply: a non-empty JSON object with a string "access_token" and a numeric
    // "expires_in"; "refresh_token" falls back to the one sent. Throws Json::JsonError.
    [[nodiscard]] BasecampToken decode(const QByteArray &body, const QMap<QString, QString> &parameters) const;

    // The form body: names in code point order, names and values percent-encoded ("+" as "%2B").
    [[nodiscard]] static QByteArray formBody(const QMap<QString, QString> &parameters);

private:
    ConnectorKit::URLSessionTransport::Options m_options;
    QString m_base;
    const Clock *m_clock;
};

} // namespace Corvick
