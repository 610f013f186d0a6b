// The readers of the connected work apps, built from the configuration: the engine asks again only
// when the configuration's "workApps" value changes, and keeps the same objects otherwise.
#pragma once

#include "CorvickCore/BasecampAuth/LaunchpadTokenClient.hpp"
#include "CorvickCore/BasecampConnector/BasecampConnector.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/SlackConnector/SlackConnector.hpp"
#include "CorvickCore/SourceConnector/SourceConnector.hpp"
#include "CorvickCore/SourceConnector/WorkAppSecrets.hpp"
#include "CorvickCore/Support/Clock.hpp"

#include "ConnectorKit/Runtime/Transport.hpp"

#include <QList>
#include <QString>

#include <memory>

namespace Corvick::WorkAppRegistry {

// Where the readers send their requests; the real hosts unless a test names its own.
struct Hosts
{
    QString slackAPI = SlackConnector::apiBase;
    QString basecampAPI = BasecampConnector::apiBase;
    // The Basecamp OAuth service, whose token endpoint refreshes the shared token.
    QString basecampOAuth = LaunchpadTokenClient::defaultBase();
    // The options of the token endpoint's own sessions (a test server and its CA).
    ConnectorKit::URLSessionTransport::Options tokenTransport;
};

// One reader per connected workspace and account: the Slack readers in configuration order, then
// the Basecamp readers. Touches neither the network nor the secrets. `clock` must outlive them.
[[nodiscard]] QList<std::shared_ptr<SourceConnector>> connectors(const Config &config,
                                                                 std::shared_ptr<WorkAppSecrets> secrets,
                                                                 std::shared_ptr<ConnectorKit::Transport> transport,
                                                                 const Clock &clock = Clock::system(),
                                                                 const Hosts &hosts = {});

} // namespace Corvick::WorkAppRegistry
