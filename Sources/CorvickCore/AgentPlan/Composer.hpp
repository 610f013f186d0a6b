// The owner's own tasks as jobs: typed into the composer, the command palette or the command line,
// or started by a repeating routine.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace Corvick {

class Store;

namespace Composer {

// Appends a new composer job for `text` and returns its identifier. `runner` is "claude" or
// "codex"; with `at` the job is a scheduled task due then, which `mode` "remind" hands to the
// owner instead of the runner. Throws CorvickError for a wrong runner, an empty task or a time not
// in the future, and "Couldn't save the task." when `saveImmediately` is set and the save fails
// (the job then stays in memory).
QString createComposerLoop(Store &store, const QString &text, const QString &runner, const std::optional<QDateTime> &at,
                           const QString &mode, const QDateTime &now, bool saveImmediately);

// A task that names one phone number ("Text (555) 321-7654 that …") goes to that number on the
// owner's phone line: they become the job's confirmed party, and the line's conversation with them
// (opened when there is none yet) is the job's one conversation, so the agent's text has its route
// and nobody asks which. Nothing changes for a task that names no number, or several, or when no
// phone line is known or the number was taken off the job. Saves when it routes.
void routeNamedNumber(Store &store, const QString &loopID);

} // namespace Composer
} // namespace Corvick
