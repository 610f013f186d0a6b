// Whether the window can reach a display before Qt is asked to: Qt ends the process (an abort)
// when no platform it tries can start, so the entry asks first and says so in one sentence.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace Corvick::DisplayProbe {

// What decides the platforms Qt tries, from the environment.
struct Environment
{
    QString platform{};       // QT_QPA_PLATFORM: alternatives separated by ";", each "name[:options]"
    QString x11Display{};     // DISPLAY
    QString waylandDisplay{}; // WAYLAND_DISPLAY: a socket name in the runtime folder, or a path
    QString waylandSocket{};  // WAYLAND_SOCKET: a connection the launcher already made
    QString sessionType{};    // XDG_SESSION_TYPE
    QString runtimeDir{};     // XDG_RUNTIME_DIR

    [[nodiscard]] static Environment current();
};

// How each platform is reached; the system's look at the plugin folders and the sockets, fakes in tests.
struct Probes
{
    // True when Qt has the platform plugin for `platform` ("xcb", "wayland", "wayland-egl", …).
    std::function<bool(const QString &platform)> pluginInstalled;
    // True when the X server `display` takes a connection.
    std::function<bool(const QString &display)> x11Reachable;
    // True when the Wayland compositor's socket at `path` takes a connection.
    std::function<bool(const QString &path)> waylandReachable;

    [[nodiscard]] static Probes system();
};

// The platforms Qt tries, in its order: those named in QT_QPA_PLATFORM, else Wayland where the
// session is one, then X11.
[[nodiscard]] QStringList candidates(const Environment &environment);
// True when one of the candidates can start: its plugin is there and, for X11 and Wayland, its
// display takes a connection. A platform other than those two needs no display.
[[nodiscard]] bool available(const Environment &environment, const Probes &probes);

} // namespace Corvick::DisplayProbe
