#include "CorvickCore/SourceConnector/WorkAppRowModel.hpp"

namespace Corvick {

WorkAppRowModel::WorkAppRowModel(Source source_, const Config &config, const Cursors &state)
    : source(source_)
{
    if (config.workApps) {
        if (source == Source::slack)
            for (const SlackWorkspace &workspace : config.workApps->slack)
                accounts.append(workspace.name);
        else
            for (const BasecampAccount &account : config.workApps->basecamp)
                accounts.append(account.name);
    }
    if (state.connectorReconnect) {
        const QString prefix = toWord(source) + QLatin1Char(':');
        for (auto it = state.connectorReconnect->cbegin(); it != state.connectorReconnect->cend(); ++it)
            needsReconnect = needsReconnect || it.key().startsWith(prefix);
    }
}

QString WorkAppRowModel::status() const
{
    if (needsReconnect)
        return QStringLiteral("Needs reconnect");
    if (accounts.isEmpty())
        return QStringLiteral("Not set up");
    return QStringLiteral("Ready");
}

QStringList WorkAppRowModel::steps() const
{
    if (source == Source::slack)
        return {QStringLiteral("Create the app from the page that opens."),
                QStringLiteral("Install it to your workspace."), QStringLiteral("Paste the User OAuth Token here.")};
    return {QStringLiteral("Register Corvick with the redirect URL."),
            QStringLiteral("Enter your integration details."), QStringLiteral("Connect and choose your accounts.")};
}

} // namespace Corvick
