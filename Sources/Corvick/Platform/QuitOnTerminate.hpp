// SIGTERM, SIGHUP and SIGQUIT ending the process through the event loop.
#pragma once

class QObject;

namespace Corvick {

// From now on SIGTERM, SIGHUP and SIGQUIT clean up at once what a stopped process must not leave
// behind (its runs' private files; their children stopped) and then quit the application's event
// loop, so the engine stops before the store goes. `context` owns the watch on the signal.
void quitOnTerminate(QObject *context);

} // namespace Corvick
