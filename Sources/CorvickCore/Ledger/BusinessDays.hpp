// Counting weekdays forward in the owner's calendar.
#pragma once

#include <QDateTime>
#include <QTimeZone>

namespace Corvick::BusinessDays {

// The `count`-th weekday after `from`'s day in `zone`, at the same wall-clock time (kept across
// daylight-saving changes); `from` itself when `count` is below 1. Saturday and Sunday never count.
[[nodiscard]] QDateTime add(int count, const QDateTime &from, const QTimeZone &zone);

// The same in the owner's current time zone, read at each call.
[[nodiscard]] QDateTime add(int count, const QDateTime &from);

} // namespace Corvick::BusinessDays
