// Instants as seconds since 2001-01-01 00:00:00 UTC: the time base of the stored Basecamp token and
// of the Basecamp reader's cursor.
#pragma once

#include <QDateTime>

#include <optional>

namespace Corvick::ReferenceDate {

// Seconds from the Unix epoch to the reference date.
inline constexpr qint64 unixOffset = 978307200;

// The instant as seconds since the reference date, to the millisecond.
[[nodiscard]] double seconds(const QDateTime &instant);
// The instant `seconds` after the reference date, to the millisecond; none for a value that is not
// finite or lies more than a trillion seconds away (no real instant, and beyond what the
// millisecond arithmetic may hold).
[[nodiscard]] std::optional<QDateTime> date(double seconds);

} // namespace Corvick::ReferenceDate
