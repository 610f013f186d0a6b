// The corvick executable run as a real process: usage errors and the command frame's output, all
// on standard output and nothing on standard error. (The window's launch: CorvickShellTests.)
#include "CorvickProcess.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QFile>
#include <gtest/gtest.h>

namespace ProgramProcessTestsFile {
namespace {

using CorvickTest::ProcessRun;

class ProgramProcess : public CorvickTest::TempDirTest
{
protected:
    ProcessRun run(const QStringList &arguments) { return CorvickTest::runCorvick(arguments, path("home")); }
};

TEST_F(ProgramProcess, UsageErrorsPrintOneLineAndExit1)
{
    const std::pair<QStringList, QByteArray> cases[] = {
        {{"--scan", "--days", "91"}, "Use --scan [--days 1...90]\n"},
        {{"--once", "--scan", "--days"}, "Use --scan [--days 1...90]\n"},
        {{"--task"}, "Usage: Corvick --task <text> [--runner claude|codex]\n"},
        {{"--task", "x", "--runner", "Codex"}, "Runner must be claude or codex.\n"},
        {{"--do", "gpt", "J1"}, "Runner must be claude or codex.\n"},
    };
    for (const auto &[arguments, expected] : cases) {
        const ProcessRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err, QByteArray());
    }
}

// Any road to the window without a display ends with one sentence, not inside the toolkit.
TEST_F(ProgramProcess, TheWindowWithoutADisplaySaysSoAndExits1)
{
    const QList<std::pair<QString, QString>> noDisplay{
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
    const QList<std::pair<QString, QString>> xcbWithout{
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", "xcb"}};
    // Named, but nothing answers there: an X display no server serves, a Wayland socket no
    // compositor made.
    int unserved = 93;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unserved)))
        ++unserved;
    const QList<std::pair<QString, QString>> deadX11{{"DISPLAY", QStringLiteral(":%1").arg(unserved)},
                                                     {"WAYLAND_DISPLAY", ""},
                                                     {"XDG_SESSION_TYPE", "x11"},
                                                     {"QT_QPA_PLATFORM", ""}};
    const QList<std::pair<QString, QString>> deadWayland{{"DISPLAY", ""},
                                                         {"WAYLAND_DISPLAY", path("no-compositor")},
                                                         {"XDG_SESSION_TYPE", "wayland"},
                                                         {"QT_QPA_PLATFORM", ""}};
    const struct
    {
        QStringList arguments;
        QList<std::pair<QString, QString>> environment;
    } cases[] = {
        {{}, noDisplay}, {{"--verbose"}, noDisplay}, {{"--do", "claude"}, noDisplay}, {{"--background"}, xcbWithout},
        {{}, deadX11},   {{}, deadWayland},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        const ProcessRun result = CorvickTest::runCorvick(row.arguments, path("home"), row.environment);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, QByteArray("The window needs a display: start Corvick in a desktop session, or use a "
                                         "command such as --once.\n"));
        EXPECT_EQ(result.err, QByteArray());
    }
}

} // namespace
} // namespace ProgramProcessTestsFile
