// The contract of a Today briefing-sentence writer, which the cache calls.
#pragma once

#include "CorvickCore/Presenters/TodayDigest.hpp"

#include <QString>

#include <qcoro/qcorotask.h>

namespace Corvick {

class TodaySummaryWriting
{
public:
    virtual ~TodaySummaryWriting() = default;
    // The sentence for the digest; throws on failure.
    [[nodiscard]] virtual QCoro::Task<QString> write(TodayDigest digest) = 0;
};

} // namespace Corvick
