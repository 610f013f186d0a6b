// Which platforms the window would try, and whether one of them can start: the plugin is installed
// and its display answers.
#include "Corvick/App/DisplayProbe.hpp"

#include <gtest/gtest.h>

namespace DisplayProbeTestsFile {
namespace {

using namespace Corvick;
using DisplayProbe::Environment;

TEST(DisplayProbe, CandidatesFollowTheNamedPlatformElseTheSession)
{
    const struct
    {
        Environment environment;
        QStringList expected;
    } cases[] = {
        {{.x11Display = ":0"}, {"xcb"}},
        {{.waylandDisplay = "wayland-1"}, {"wayland", "xcb"}},
        {{.sessionType = "wayland"}, {"wayland", "xcb"}},
        {{.platform = "offscreen"}, {"offscreen"}},
        {{.platform = "wayland-egl:nodecorations; xcb"}, {"wayland-egl", "xcb"}},
    };
    for (const auto &row : cases)
        EXPECT_EQ(DisplayProbe::candidates(row.environment), row.expected) << row.environment.platform.toStdString();
}

TEST(DisplayProbe, APlatformCountsOnlyWithItsPluginAndADisplayThatAnswers)
{
    // The machine of each row: which plugins are installed, which X display and Wayland socket answer.
    struct Machine
    {
        QStringList plugins{"xcb", "wayland"};
        QString x11Serving = ":0";
        QString waylandServing = "/run/user/1000/wayland-1";
    };
    const struct
    {
        const char *what;
        Environment environment;
        Machine machine;
        bool expected;
    } cases[] = {
        {"X server answers", {.x11Display = ":0"}, {}, true},
        {"no X server on that display", {.x11Display = ":93"}, {}, false},
        {"X11 without its plugin", {.x11Display = ":0"}, {{"wayland"}}, false},
        {"Wayland socket in the runtime folder",
         {.waylandDisplay = "wayland-1", .runtimeDir = "/run/user/1000"},
         {},
         true},
        {"Wayland socket as a path", {.waylandDisplay = "/run/user/1000/wayland-1"}, {}, true},
        {"Wayland without its plugin, no X",
         {.waylandDisplay = "wayland-1", .runtimeDir = "/run/user/1000"},
         {{"xcb"}},
         false},
        {"Wayland without its plugin, X answers",
         {.x11Display = ":0", .waylandDisplay = "wayland-1", .runtimeDir = "/run/user/1000"},
         {{"xcb"}},
         true},
        {"no compositor at that socket", {.waylandDisplay = "wayland-9", .runtimeDir = "/run/user/1000"}, {}, false},
        {"Wayland session, no runtime folder", {.sessionType = "wayland"}, {}, false},
        {"socket handed over by the launcher", {.waylandSocket = "5"}, {}, true},
        {"named X11 without a server", {.platform = "xcb", .x11Display = ":93"}, {}, false},
        {"named offscreen needs no display", {.platform = "offscreen"}, {{}, "", ""}, true},
        {"named list, the second answers", {.platform = "wayland;xcb", .x11Display = ":0"}, {}, true},
        {"nothing at all", {}, {}, false},
    };
    for (const auto &row : cases) {
        const Machine &machine = row.machine;
        const DisplayProbe::Probes probes{
            [&](const QString &platform) { return machine.plugins.contains(platform.section('-', 0, 0)); },
            [&](const QString &display) { return display == machine.x11Serving; },
            [&](const QString &path) { return path == machine.waylandServing; },
        };
        EXPECT_EQ(DisplayProbe::available(row.environment, probes), row.expected) << row.what;
    }
}

} // namespace
} // namespace DisplayProbeTestsFile
