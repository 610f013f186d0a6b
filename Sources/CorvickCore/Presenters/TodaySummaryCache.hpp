// The Today screen's cached briefing sentence. The Today presenter owns one for the life of the
// open store and shares it by reference; it is never written to disk.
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
