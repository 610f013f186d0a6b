// How a message source is shown: its symbol, and the source a freshness record's identifier names.
#pragma once

#include "CorvickCore/Domain/ThreadCtx.hpp"

#include <QString>

#include <optional>

namespace Corvick::Kit {

// The symbol standing for a source ("message", "calendar", "envelope", "number", "checklist").
[[nodiscard]] QString sourceSymbol(Source source);
// The source's name as people read it: "Messages", "Quo", "Calendar", "Mail", "Slack", "Basecamp".
[[nodiscard]] QString sourceName(Source source);
// The source whose freshness record carries `freshnessID`, compared lower-cased and exactly.
[[nodiscard]] std::optional<Source> sourceForFreshnessID(const QString &freshnessID);

} // namespace Corvick::Kit
