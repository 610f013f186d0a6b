// The scheduled-task preview: a demo store gains one scheduled send, a dated reminder job and a
// monthly routine, so the scheduling screens have something to show.
#pragma once

#include <QTimeZone>

namespace Corvick {

class Store;

namespace ScheduledPreview {

// Does nothing outside demo data, when a scheduled send exists already, or when the routine
// "scheduled-monthly" exists already (so repeated calls add nothing). Otherwise schedules the first
// pending or failed draft whose job exists for the last "Send later" preset in `zone`, adds the
// reminder job "Scheduled task" due in one day and the routine, and saves. Throws the errors of
// the operations it uses, or CorvickError "Couldn't save scheduled preview.".
void install(Store &store, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace ScheduledPreview
} // namespace Corvick
