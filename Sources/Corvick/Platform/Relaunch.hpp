// Starting a fresh copy of the program and leaving: the new process must find the data folder
// free, so what holds it is released first.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace Corvick::Relaunch {

// Calls `release` (closes the single-instance server and the store, freeing the folder lock),
// starts `program` with `arguments` detached (no shell), then calls `quit` whether or not the start
// worked; a failed start is logged. True when the program started.
bool run(const QString &program, const QStringList &arguments, const std::function<void()> &release,
         const std::function<void()> &quit);

} // namespace Corvick::Relaunch
