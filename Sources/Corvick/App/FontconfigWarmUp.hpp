// Fontconfig's set-up, done on a thread of its own while the window's first frame is prepared.
// The first text the window lays out makes Qt's font database call FcInit(), which parses the
// system's font configuration and reads the font caches: about a tenth of the time from launch to
// the first frame, on the main thread and after the QML is loaded. FcInit() is safe to call from
// any thread and does its work once per process, so when Qt calls it later it returns at once.
#pragma once

#include <thread>

namespace Corvick {

// Starts the set-up; the thread joins when dropped, long after the set-up is over.
[[nodiscard]] std::jthread warmUpFontconfig();

} // namespace Corvick
