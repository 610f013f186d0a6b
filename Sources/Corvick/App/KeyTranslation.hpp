// Turns Qt's key, mouse and gesture events into the presses the main window's keys understand.
#pragma once

#include "Corvick/UI/Shell/MainWindowModel.hpp"

#include <optional>

class QEvent;

namespace Corvick {

// Key presses (Ctrl as the command key), the back mouse button and horizontal swipes; none for
// anything else.
[[nodiscard]] std::optional<KeyPress> translateEvent(const QEvent *event);
// Whether a text field of the application has the keyboard focus, and whether a sheet is open.
[[nodiscard]] KeyScene currentKeyScene();

} // namespace Corvick
