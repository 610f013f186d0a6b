// Attaching a routine to a job: the job lists the routine among its triggers, and an active
// routine governs a job nobody governs yet.
#pragma once

#include <QString>

namespace Corvick {

class Store;

// Attaches the first active routine with `routineID` to the job `loopID`: adds the trigger
// "routine:<id>" once, and makes the routine the handler when the job is handled by "you" or by a
// routine that is no longer active. A routine tied to a project attaches only to a job of that
// project. Changes memory only; never saves, never throws.
void attachRoutine(Store &store, const QString &routineID, const QString &loopID);

} // namespace Corvick
