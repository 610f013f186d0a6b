// Weekday arithmetic.
#include "CorvickCore/Ledger/BusinessDays.hpp"

namespace Corvick::BusinessDays {

QDateTime add(int count, const QDateTime &from, const QTimeZone &zone)
{
    if (count < 1)
        return from;
    // Step in local time: adding 86400 s per day, or days on the UTC value, would shift the
    // wall-clock time across a daylight-saving change.
    QDateTime local = from.toTimeZone(zone);
    int counted = 0;
    while (counted < count) {
        local = local.addDays(1);
        if (local.date().dayOfWeek() < 6)
            ++counted;
    }
    return local.toUTC();
}

QDateTime add(int count, const QDateTime &from)
{
    return add(count, from, QTimeZone::systemTimeZone());
}

} // namespace Corvick::BusinessDays
