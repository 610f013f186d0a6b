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

} // namespace Composer
} // namespace Corvick
