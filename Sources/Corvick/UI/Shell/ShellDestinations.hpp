// The screens the main window hosts: one row per route kind, added by the issue that builds the
// screen. A route without a row shows the empty card. Each screen is created with two
// properties: `shell` (the MainWindowModel) and `routeId` (the page's identifier, or "").
#pragma once

#include "Corvick/UI/Shell/AppRoute.hpp"

#include <QUrl>

#include <optional>

namespace Corvick::ShellDestinations {

// Adds or replaces the screen of one route kind.
void add(AppRoute::Kind kind, const QUrl &qml);
// The screen of a route kind; empty without a row.
[[nodiscard]] QUrl screen(AppRoute::Kind kind);
// The setup flow's screen (created with `shell` and `demoStep`, the forced step's word or "").
void setSetupScreen(const QUrl &qml);
[[nodiscard]] QUrl setupScreen();
// The command palette's sheet (created with `shell`), shown while the palette is open.
void setPaletteScreen(const QUrl &qml);
[[nodiscard]] QUrl paletteScreen();

} // namespace Corvick::ShellDestinations
