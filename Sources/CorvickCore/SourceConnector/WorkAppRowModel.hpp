// The summary row of one work app (Slack or Basecamp) on the work-app setup screen.
#pragma once

#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/Cursors.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"

#include <QString>
#include <QStringList>

namespace Corvick {

struct WorkAppRowModel
{
    Source source = Source::slack;
    // The names of the connected workspaces (Slack) or accounts (any other source).
    QStringList accounts;
    // True when a reader of this app has a pending reconnect notice.
    bool needsReconnect = false;

    WorkAppRowModel(Source source, const Config &config, const Cursors &state);

    // "Needs reconnect", else "Not set up" without accounts, else "Ready".
    [[nodiscard]] QString status() const;
    // Three short instruction lines.
    [[nodiscard]] QStringList steps() const;
};

} // namespace Corvick
