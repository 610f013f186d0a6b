// ICU's relative-time data for the default locale, loaded on a thread of its own while the
// window's first frame is prepared. The sidebar's sync line ("5 min. ago") makes the process's
// first relative-time formatter on the main thread, and that first one reads the locale's resource
// bundles and number format: a few milliseconds of the first frame. ICU keeps what it loaded in its
// shared cache, keyed by locale, so the sidebar's formatter, made later for the same default
// locale, finds it there. Started once the application object has set the process's locale, which
// ICU's default locale follows.
#pragma once

#include <thread>

namespace Corvick {

// Starts the loading; the thread joins when dropped, long after the loading is over.
[[nodiscard]] std::jthread warmUpRelativeTime();

} // namespace Corvick
