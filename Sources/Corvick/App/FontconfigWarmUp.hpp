// Fontconfig's set-up and Qt's font database, filled on threads of their own while the window's
// first frame is prepared. The first text the window lays out makes Qt's font database call
// FcInit(), which parses the system's font configuration and reads the font caches, and then list
// every font: about a tenth of the time from launch to the first frame, on the main thread. FcInit()
// is safe to call from any thread and does its work once per process, so when Qt calls it later it
// returns at once; but a call made while another is still at work does the whole work again, so
// the main thread's own text warm-up waits for both (see warmUpFontDatabase).
#pragma once

#include <functional>
#include <thread>

class QObject;

namespace Corvick {

// Starts fontconfig's set-up; it needs no application object, so it starts before one is made.
// The thread joins when dropped.
[[nodiscard]] std::jthread warmUpFontconfig();

// Once `fontconfig` (warmUpFontconfig's thread) is done, fills Qt's font database, which needs the
// application object, and then runs `then` on `context`'s thread. The thread joins when dropped.
[[nodiscard]] std::jthread warmUpFontDatabase(std::jthread fontconfig, QObject *context, std::function<void()> then);

} // namespace Corvick
