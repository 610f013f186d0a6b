// Jobs born from calendar events: keeping them in step with their event, deciding when they
// close, and naming event occurrences.
#pragma once

#include "CorvickCore/Support/Clock.hpp"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace Corvick {

struct Loop;
struct Step;
struct Event;

namespace CalendarLifecycle {

// A moved event moves the job's times (start, end, due, updated now) and turns its unsent drafts
// stale; an event whose start is unchanged changes nothing at all.
void update(Loop &loop, const Event &event, QList<Step> &steps, const Clock &clock = Clock::system());

// Why a calendar-born job should close ("Event ended", "Removed from calendar", or for a legacy job
// "Calendar occurrence changed or was removed"), or nothing.
[[nodiscard]] std::optional<QString> closingReason(const Loop &loop, const QSet<QString> &occurrenceIDs,
                                                   const QDateTime &now, const QDateTime &windowEnd);

// "cal:" and the item number, followed for a repeating or moved occurrence by ":" and the whole
// seconds of its original date (else of its start). A non-finite or out-of-range seconds value
// leaves the suffix out rather than inventing a number.
[[nodiscard]] QString occurrenceID(qint64 eventID, double start, std::optional<double> original, bool recurring);

} // namespace CalendarLifecycle
} // namespace Corvick
