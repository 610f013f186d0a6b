// Times as the store keeps them. Readers hand over times with fractions of a second (Messages in
// nanoseconds, the phone line in milliseconds); the store writes dates to the whole second, the
// fraction floored away (Fmt::dateValue). Every comparison of a reader's time with a stored time,
// and every stored copy of one, goes through `storedInstant`, so nothing looks newer after a reload
// than it did before.
#pragma once

#include <QDateTime>
#include <QTimeZone>

namespace Corvick::StoredTime {

// The instant as it reads back after a save: floored to the whole second (also before 1970), UTC.
[[nodiscard]] inline QDateTime storedInstant(const QDateTime &instant)
{
    if (!instant.isValid())
        return instant;
    const qint64 msecs = instant.toMSecsSinceEpoch();
    const qint64 seconds = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

} // namespace Corvick::StoredTime
