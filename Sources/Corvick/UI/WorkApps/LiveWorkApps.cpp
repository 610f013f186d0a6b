// The work-apps panel's live services.
#include "Corvick/UI/WorkApps/LiveWorkApps.hpp"

#include "Corvick/OAuthLoopback/BrowserOpener.hpp"
#include "Corvick/OAuthLoopback/OAuthLoopback.hpp"
#include "Corvick/Platform/TransportOptions.hpp"
#include "CorvickCore/BasecampAuth/LaunchpadTokenClient.hpp"
#include "CorvickCore/SourceConnector/WorkAppSecrets.hpp"

namespace Corvick::WorkAppsUI {

// Assembles the bundle that WorkAppsViewModel works with. Slack's side gets a factory that makes a
// transport per call, while the sign-in holds one made here. slackBase and sources are left unset:
// the view model's constructor fills an empty slackBase, and its updateConfig() throws until
// sources is given.
WorkAppsViewModel::Services liveServices(std::shared_ptr<SecretStore> secrets,
                                         std::function<void(const QString &)> copy)
{
    const auto open = [](const QUrl &url) { openInBrowser(url); };
    WorkAppsViewModel::Services services;
    services.secrets = std::make_shared<WorkAppSecrets>(std::move(secrets));
    services.transport = [] {
        return std::make_shared<ConnectorKit::URLSessionTransport>(TransportOptions::program());
    };
    services.openBrowser = open;
    services.copy = std::move(copy);
    services.basecamp.redirect = std::make_shared<OAuthLoopback>();
    services.basecamp.openBrowser = open;
    services.basecamp.tokenClient = std::make_shared<LaunchpadTokenClient>(TransportOptions::program());
    services.basecamp.transport = std::make_shared<ConnectorKit::URLSessionTransport>(TransportOptions::program());
    // The same WorkAppSecrets object, so what the sign-in stores is what the panel later removes.
    services.basecamp.secrets = services.secrets;
    return services;
}

} // namespace Corvick::WorkAppsUI
