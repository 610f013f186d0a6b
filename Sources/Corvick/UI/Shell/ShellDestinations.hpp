// The screens the main window hosts: one row per route kind, registered at start-up
// (App/Screens.cpp). A route without a row shows the empty card. Each screen is created with two
// properties: `shell` (the MainWindowModel) and `routeId` (the page's identifier, or ""); a screen
// asks `shell.screenModel(kind, routeId)` for the view-model its row's factory makes.
#pragma once

#include "Corvick/UI/Shell/AppRoute.hpp"

#include <QUrl>

#include <functional>
#include <optional>

class QObject;

namespace Corvick {
class MainWindowModel;
}

namespace Corvick::ShellDestinations {

// Makes a screen's view-model for a route identifier. The shell keeps what the owner chose (the
// selection, the query, the filters), so a screen starts from it and writes back to it.
using ModelFactory = std::function<QObject *(MainWindowModel &shell, const QString &routeId)>;

// Adds or replaces the screen of one route kind, with the factory of its view-model (none for a
// screen that needs only the shell).
void add(AppRoute::Kind kind, const QUrl &qml, ModelFactory model = {});
// A new view-model of a route kind's screen, or null when its row has no factory.
[[nodiscard]] QObject *makeModel(AppRoute::Kind kind, MainWindowModel &shell, const QString &routeId);
// Removes every row (tests that register their own screens).
void clear();
// The screen of a route kind; empty without a row.
[[nodiscard]] QUrl screen(AppRoute::Kind kind);
// Makes the setup flow's view-model for the demo step's word ("" for none).
using SetupFactory = std::function<QObject *(MainWindowModel &shell, const QString &demoStep)>;

// The setup flow's screen (created with `shell` and `demoStep`, the forced step's word or ""),
// with the factory of its view-model.
void setSetupScreen(const QUrl &qml, SetupFactory model = {});
[[nodiscard]] QUrl setupScreen();
// A new view-model of the setup flow, or null without a factory.
[[nodiscard]] QObject *makeSetupModel(MainWindowModel &shell, const QString &demoStep);
// The command palette's sheet (created with `shell`), shown while the palette is open.
void setPaletteScreen(const QUrl &qml);
[[nodiscard]] QUrl paletteScreen();

} // namespace Corvick::ShellDestinations
