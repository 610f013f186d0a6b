// Where windows open: the main window inside a screen's free area (the part the panels leave),
// a saved frame only where it still fits, and the tray window beside its icon but on the screen.
#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace Corvick::WindowPlacement {

// What the window manager adds around a window before the window is shown and can tell: room for a
// title bar, so that it stays on the screen too.
inline constexpr QMargins assumedFrame{0, 32, 0, 0};

// Room left for panels at the top and bottom of an output whose free area the platform does not
// report (Wayland reports the whole output).
inline constexpr QMargins assumedPanels{0, 48, 0, 48};

// The free area to fit a first window in: `available` when the platform reported panels in it
// (smaller than `output`), else `output` less the assumed panels.
[[nodiscard]] QRect likelyFreeArea(const QRect &available, const QRect &output);

// The least client size a window may have on a screen whose free area is `available`: `least`, but
// no larger than the area less the frame, so a window at its least size fits whole, title bar to
// bottom edge, beside the panels.
[[nodiscard]] QSize leastOnScreen(QSize least, const QRect &available, const QMargins &frame = assumedFrame);

// The client area of a first window that wants `wanted`: shrunk to the free area `available` less
// the frame (never below `minimum`) and centred there, its title bar inside the area.
[[nodiscard]] QRect firstFrame(QSize wanted, QSize minimum, const QRect &available,
                               const QMargins &frame = assumedFrame);

// True when the client area `saved`, with its frame, lies inside one of the free areas and is at
// least `minimum` large.
[[nodiscard]] bool savedFits(const QRect &saved, QSize minimum, const QList<QRect> &available,
                             const QMargins &frame = assumedFrame);

// The top-left corner of a popup of `size` at the tray icon `anchor`: below the icon when it fits
// there, else above it, left edges aligned; then moved inside `available`.
[[nodiscard]] QPoint popupPosition(const QRect &anchor, QSize size, const QRect &available);

} // namespace Corvick::WindowPlacement
