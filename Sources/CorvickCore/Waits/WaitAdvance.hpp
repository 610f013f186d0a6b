// Moving waits on in time: a wait whose nudge time has passed without an answer gets one nudge
// draft to the party, for the owner to approve like any other draft.
#pragma once

#include <QDateTime>

namespace Corvick {

class Store;

// For every watching wait of an open job whose nudge time is at or before `now`, that has no
// nudge yet and no answer waiting in the ledger, appends a pending copy of the asking step with a
// short follow-up (or the canned reply of an active next-check routine covering the party) and
// clears the job's next check. Waits that do not qualify are skipped; a read-only store changes
// nothing. Changes memory only; never saves, never throws.
void advanceWaits(Store &store, const QDateTime &now);

} // namespace Corvick
