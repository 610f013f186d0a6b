// A press as the main window's keys see it, and what surrounds it.
#pragma once

#include <QString>

namespace Corvick {

// One press as the keys see it, whatever the event was.
struct KeyPress
{
    // `pointer`: a press of any other mouse button, where the owner puts the focus himself.
    enum class Type { key, otherMouse, swipe, pointer };
    Type type = Type::key;
    // The key's characters in lower case ("\r" Return, "\x1b" Escape).
    QString key;
    bool command = false; // Ctrl
    bool alt = false;
    bool meta = false;
    bool repeat = false;
    // For other-mouse presses: 3 is the back button.
    int button = 0;
    double deltaX = 0;
};

// What surrounds a press: a text field with the focus, and whether that field is the chat's own;
// an open sheet (a modal popup).
struct KeyScene
{
    bool textFocus = false;
    bool chatFieldFocus = false;
    bool sheetOpen = false;
};

} // namespace Corvick
