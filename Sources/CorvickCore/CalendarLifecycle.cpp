// Calendar-born jobs.
#include "CorvickCore/CalendarLifecycle.hpp"

#include <cmath>

namespace Corvick::CalendarLifecycle {

namespace {
// Whole seconds cut towards zero, or nothing when the value has no int64 form (casting such a
// double is undefined behaviour).
std::optional<qint64> wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    const double whole = std::trunc(seconds);
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(whole);
}
} // namespace

QString occurrenceID(qint64 eventID, double start, std::optional<double> original, bool recurring)
{
    const QString base = QStringLiteral("cal:") + QString::number(eventID);
    if (!original && !recurring)
        return base;
    const auto seconds = wholeSeconds(original.value_or(start));
    if (!seconds)
        return base;
    return base + QLatin1Char(':') + QString::number(*seconds);
}

} // namespace Corvick::CalendarLifecycle
