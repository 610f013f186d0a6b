// The contract of a Today briefing-sentence writer, which the cache calls.
#pragma once

#include "ConnectorKit/Runtime/Cancellation.hpp"
#include "CorvickCore/Presenters/TodayDigest.hpp"

#include <QString>

#include <qcoro/qcorotask.h>

namespace Corvick {

class TodaySummaryWriting
{
public:
    virtual ~TodaySummaryWriting() = default;
    // The sentence for the digest; throws on failure. A cancelled token ends the run (and any tool
    // process it started) early, with a failure.
    [[nodiscard]] virtual QCoro::Task<QString> write(TodayDigest digest, ConnectorKit::CancelToken cancel) = 0;
};

} // namespace Corvick
