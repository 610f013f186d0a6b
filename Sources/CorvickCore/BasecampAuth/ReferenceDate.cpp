#include "CorvickCore/BasecampAuth/ReferenceDate.hpp"

#include <QTimeZone>

#include <cmath>

namespace Corvick::ReferenceDate {

namespace {
constexpr double limit = 1e12;
constexpr qint64 offsetMs = unixOffset * 1000;
} // namespace

double seconds(const QDateTime &instant)
{
    return double(instant.toMSecsSinceEpoch() - offsetMs) / 1000.0;
}

std::optional<QDateTime> date(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > limit)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + offsetMs, QTimeZone::utc());
}

} // namespace Corvick::ReferenceDate
