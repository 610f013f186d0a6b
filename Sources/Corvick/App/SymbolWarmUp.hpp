// The kit's symbols parsed on a thread of their own at launch. The window's first frame draws the
// sidebar's symbols, and parsing each one's drawing on the main thread as it first appears was
// about 3 ms of that frame; the parsed drawings are kept for the process (see SymbolIcon), so the
// frame finds them ready.
#pragma once

#include <thread>

namespace Corvick {

// Starts the parsing; the thread joins when dropped, long after the parsing is over.
[[nodiscard]] std::jthread warmUpSymbols();

} // namespace Corvick
