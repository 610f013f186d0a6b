// Whether the window's platform can start: the plugin is there and the display answers.
#include "Corvick/App/DisplayProbe.hpp"

#include "Corvick/Platform/UnixSocket.hpp"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>

#include <xcb/xcb.h>

namespace Corvick::DisplayProbe {

namespace {

// The folders Qt looks in for a platform plugin, without an application object to ask.
QStringList platformFolders()
{
    QStringList folders;
    if (const QString direct = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !direct.isEmpty())
        folders.append(direct);
    for (const QString &root : qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts))
        folders.append(root + QStringLiteral("/platforms"));
    folders.append(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return folders;
}

// A plugin file serves the platform named after it ("libqxcb.so" for xcb) and, for a plugin with a
// variant in its name ("libqwayland-egl.so"), the family's name too ("wayland").
bool pluginFileInstalled(const QString &platform)
{
    const QStringList patterns{QStringLiteral("libq%1.so").arg(platform), QStringLiteral("libq%1-*.so").arg(platform)};
    for (const QString &folder : platformFolders())
        if (!QDir(folder).entryList(patterns, QDir::Files).isEmpty())
            return true;
    return false;
}

bool x11Answers(const QString &display)
{
    if (display.isEmpty())
        return false;
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool answered = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answered;
}

// Where the Wayland client library connects: WAYLAND_DISPLAY as a path, or named in the runtime
// folder ("wayland-0" when unset); nowhere without a runtime folder.
QString waylandSocketPath(const Environment &environment)
{
    const QString name =
        environment.waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : environment.waylandDisplay;
    if (name.startsWith(QLatin1Char('/')))
        return name;
    return environment.runtimeDir.isEmpty() ? QString() : environment.runtimeDir + QLatin1Char('/') + name;
}

} // namespace

Environment Environment::current()
{
    return Environment{qEnvironmentVariable("QT_QPA_PLATFORM"),  qEnvironmentVariable("DISPLAY"),
                       qEnvironmentVariable("WAYLAND_DISPLAY"),  qEnvironmentVariable("WAYLAND_SOCKET"),
                       qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("XDG_RUNTIME_DIR")};
}

Probes Probes::system()
{
    return Probes{&pluginFileInstalled, &x11Answers, &UnixSocket::answers};
}

QStringList candidates(const Environment &environment)
{
    QStringList names;
    for (const QString &choice : environment.platform.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (const QString name = choice.section(QLatin1Char(':'), 0, 0).trimmed(); !name.isEmpty())
            names.append(name);
    if (!names.isEmpty())
        return names;
    if (!environment.waylandDisplay.isEmpty() || !environment.waylandSocket.isEmpty() ||
        environment.sessionType == u"wayland")
        names.append(QStringLiteral("wayland"));
    names.append(QStringLiteral("xcb"));
    return names;
}

bool available(const Environment &environment, const Probes &probes)
{
    for (const QString &platform : candidates(environment)) {
        if (platform == u"xcb") {
            if (probes.pluginInstalled(platform) && probes.x11Reachable(environment.x11Display))
                return true;
        } else if (platform.startsWith(u"wayland")) {
            // A socket handed over by the launcher is already connected: nothing to try.
            if (probes.pluginInstalled(platform) &&
                (!environment.waylandSocket.isEmpty() || probes.waylandReachable(waylandSocketPath(environment))))
                return true;
        } else {
            return true;
        }
    }
    return false;
}

} // namespace Corvick::DisplayProbe
