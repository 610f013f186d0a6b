// What a windowed launch does, decided from the data folder's state and the arguments.
#pragma once

#include <QSize>
#include <QStringList>

#include <optional>

namespace Corvick {

struct LaunchState
{
    bool demo = false;
    bool needsSetup = true;
    bool setupCompleted = false;
    // Another instance holds the data folder: this one can save nothing.
    bool held = false;
};

struct LaunchPlan
{
    // Demo data: the store is paused, and no hook, notifier setup, update check or engine start.
    bool pauseStore = false;
    bool installHook = false;
    bool startEngine = false;
    bool showWindow = true;
    // A tray item, so the program lives on with its window closed. A held folder has none: its
    // window only says why, and closing it quits.
    bool tray = true;

    friend bool operator==(const LaunchPlan &, const LaunchPlan &) = default;
};

[[nodiscard]] LaunchPlan planLaunch(const LaunchState &state, const QStringList &arguments);

// "--demo-size WxH": exactly two finite numbers above 0; anything else gives none.
[[nodiscard]] std::optional<QSizeF> demoSize(const QStringList &arguments);
// "--demo-appearance dark" (exactly): dark; any other word: light; none without the argument.
[[nodiscard]] std::optional<bool> demoDark(const QStringList &arguments);

} // namespace Corvick
