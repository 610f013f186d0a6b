#include "CorvickCore/WorkApps/WorkAppRegistry.hpp"

namespace Corvick::WorkAppRegistry {

QList<std::shared_ptr<SourceConnector>> connectors(const Config &config, std::shared_ptr<WorkAppSecrets> secrets,
                                                   std::shared_ptr<ConnectorKit::Transport> transport,
                                                   const Clock &clock, const Hosts &hosts)
{
    QList<std::shared_ptr<SourceConnector>> result;
    if (!config.workApps)
        return result;
    const double lookbackHours = double(config.lookbackHours);
    for (const SlackWorkspace &workspace : config.workApps->slack) {
        // `since` is taken once, when the reader is made.
        const QDateTime since = clock.now().addSecs(-config.lookbackHours * 3600);
        result.append(std::make_shared<SlackConnector>(workspace, since, secrets, transport, clock, lookbackHours,
                                                       hosts.slackAPI));
    }
    for (const BasecampAccount &account : config.workApps->basecamp) {
        const QDateTime since = clock.now().addSecs(-config.lookbackHours * 3600);
        auto tokenClient = std::make_shared<LaunchpadTokenClient>(hosts.tokenTransport, hosts.basecampOAuth, clock);
        result.append(std::make_shared<BasecampConnector>(
            account, config.workApps->basecampClientID.value_or(QString()), since, secrets, transport,
            std::move(tokenClient), lookbackHours, clock, hosts.basecampAPI));
    }
    return result;
}

} // namespace Corvick::WorkAppRegistry
