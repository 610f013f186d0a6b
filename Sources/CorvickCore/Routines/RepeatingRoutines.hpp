// Repeating routines: each due occurrence of a routine's repeat rule becomes one agent job, tagged
// with the routine and the occurrence so that no occurrence gets two jobs.
#pragma once

#include "PolicyKit/Routine.hpp"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>

namespace Corvick {

class Store;

namespace RepeatingRoutines {

// Makes an agent job of a task text (the owner's composer does it for typed tasks) and returns its
// identifier; changes memory only and throws CorvickError when the job cannot be made.
using CreateJob = std::function<QString(const QString &task, const QDateTime &now)>;

// Records the routine's latest past occurrence as fired, so an occurrence that passed before the
// routine was turned on or changed never fires. Nothing for other triggers; never saves.
void seedRepeat(Store &store, const PolicyKit::Routine &routine, const QDateTime &now, const QTimeZone &zone);

// One job for the latest due occurrence of every active repeating routine (missed occurrences are
// not made up one by one), then one save. Returns the new jobs' identifiers. A failed job creation
// or save puts the jobs and fire records back as they were and throws (the creation's failure, or
// "Couldn't save repeating tasks."). Nothing on a read-only, paused or demo store or before setup.
QStringList fireRepeatingRoutines(Store &store, const QDateTime &now, const QTimeZone &zone,
                                  const CreateJob &createJob);

} // namespace RepeatingRoutines
} // namespace Corvick
