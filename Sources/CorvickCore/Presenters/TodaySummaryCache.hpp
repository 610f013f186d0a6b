// The Today screen's cached briefing sentence, shared by reference for the store's life.
#pragma once

#include <QString>

#include <optional>

namespace Corvick {

struct TodaySummaryCache
{
    std::optional<QString> fingerprint;
    QString sentence;
};

} // namespace Corvick
