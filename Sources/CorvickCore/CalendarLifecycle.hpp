// Jobs born from calendar events: keeping them in step with their event, deciding when they
// close, and naming event occurrences.
#pragma once

#include <QString>
#include <optional>

namespace Corvick::CalendarLifecycle {

// "cal:" and the item number, followed for a repeating or moved occurrence by ":" and the whole
// seconds of its original date (else of its start). A non-finite or out-of-range seconds value
// leaves the suffix out rather than inventing a number.
[[nodiscard]] QString occurrenceID(qint64 eventID, double start, std::optional<double> original, bool recurring);

} // namespace Corvick::CalendarLifecycle
