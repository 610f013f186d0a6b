// Reading timed event occurrences from the Calendar cache database without changing it.
#pragma once

#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Support/Error.hpp"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace Corvick {

// Stateless and blocking: callers run it off the main thread. Every call opens its own read-only
// connection.
class CalendarSource
{
public:
    // The home folder followed by the calendar group container's "Calendar.sqlitedb".
    [[nodiscard]] static QString path();
    // Calendars whose occurrences never come back (holidays, birthdays, suggestions); exact titles.
    [[nodiscard]] static const QSet<QString> &skipCalendars();

    // The occurrences starting between `since` (else an hour ago) and `hours` from now, in start
    // order, one per occurrence identifier. Throws the database's CorvickError, or "Calendar
    // recurrence schema isn't supported." when the events table has no recurrence column.
    [[nodiscard]] static QList<Event> upcoming(double hours, const std::optional<QDateTime> &since,
                                               const Clock &clock = Clock::system());
};

} // namespace Corvick
