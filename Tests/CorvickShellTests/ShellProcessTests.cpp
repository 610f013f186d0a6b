// The built corvick as a process with scratch HOME, CORVICK_HOME, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR on the offscreen platform: the launch table, the demo window's id line,
// the hand-off from a second launch, SIGTERM, and the notification buttons answered through a
// fake notification service on a private session bus; and on an X display (Xvfb) with a tray, when
// the tray item is made and what choosing the scene graph loads.
#include "CorvickCore/Domain/SetupState.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickTests/AlertsTestSupport.hpp"
#include "TestSupport/FakeNotifications.hpp"
#include "TestSupport/FakeTrayWatcher.hpp"
#include "TestSupport/SessionBus.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/VirtualDisplay.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include "TestSupport/TestPaths.hpp"

namespace ShellProcessTestsFile {
namespace {

using namespace Corvick;

// The properties `names` (each as its 32-bit values) of the top-level windows on `display` that the
// process `pid` made, one map per window.
QList<QMap<QByteArray, QList<quint32>>> windowProperties(const QString &display, qint64 pid,
                                                         const QList<QByteArray> &names)
{
    QList<QMap<QByteArray, QList<quint32>>> found;
    xcb_connection_t *connection = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return found;
    }
    const auto atom = [&](const QByteArray &name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    const auto property = [&](xcb_window_t window, xcb_atom_t name) {
        QList<quint32> values;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
            values = QList<quint32>(data, data + xcb_get_property_value_length(reply) / 4);
        } else if (reply && reply->format == 8) {
            const auto *data = static_cast<const char *>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply); ++i)
                values.append(quint32(uchar(data[i])));
        }
        std::free(reply);
        return values;
    };
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
        const xcb_window_t window = xcb_query_tree_children(tree)[i];
        if (property(window, pidAtom) != QList<quint32>{quint32(pid)})
            continue;
        QMap<QByteArray, QList<quint32>> properties;
        for (const QByteArray &name : names)
            properties.insert(name, property(window, atom(name)));
        found.append(properties);
    }
    std::free(tree);
    xcb_disconnect(connection);
    return found;
}

class ShellProcess : public CorvickTest::TempDirTest
{
public:
    void SetUp() override
    {
        for (const char *folder : {"home", "data", "config", "runtime"})
            QDir().mkpath(path(folder));
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        for (QProcess *process : {&first, &second})
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", path("home"));
        env.insert("CORVICK_HOME", path("data"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_RUNTIME_DIR", path("runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_QUICK_BACKEND", "software");
        if (busAddress.isEmpty())
            env.remove("DBUS_SESSION_BUS_ADDRESS");
        else
            env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        return env;
    }
    void start(QProcess &process, const QStringList &arguments,
               const QProcessEnvironment &env = QProcessEnvironment(QProcessEnvironment::InheritFromParent))
    {
        process.setProcessEnvironment(env.inheritsFromParent() ? environment() : env);
        process.start(TestPaths::binDir() + QStringLiteral("/corvick"), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    [[nodiscard]] QString log() const
    {
        QFile file(path("data/corvick.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The CPU time the process has used so far, in seconds.
    static double cpuSeconds(const QProcess &process)
    {
        QFile file(QStringLiteral("/proc/%1/stat").arg(process.processId()));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray stat = file.readAll();
        // After the name in parentheses: state, then utime and stime as the 12th and 13th fields.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    // Waits (event loop turning, no sleep) until `done` holds or the process has ended, or fails
    // once the process has spent `cpuBudget` seconds of CPU since the wait began, or less than
    // `idleCpu` seconds in `idleMs` of wall time: idle, it waits for something that does not come
    // (its timers still cost it a little). These waits are bounded on the process's own work, not
    // on the clock: the start of a sanitized program, most of what they cover, costs about two
    // seconds of CPU, and on a loaded machine (48 test processes and their programs on six cores)
    // that took more than a minute of wall time, while a program at work still got a few percent
    // of a core.
    static bool until(const QProcess &process, const std::function<bool()> &done)
    {
        constexpr double cpuBudget = 30;
        constexpr double idleCpu = 0.25;
        constexpr qint64 idleMs = 20000;
        const double began = cpuSeconds(process);
        double windowStart = began;
        QElapsedTimer window;
        window.start();
        (void)QTest::qWaitFor(
            [&] {
                if (done() || process.state() == QProcess::NotRunning)
                    return true;
                const double now = cpuSeconds(process);
                if (now - began > cpuBudget)
                    return true;
                if (!window.hasExpired(idleMs))
                    return false;
                if (now - windowStart < idleCpu)
                    return true;
                windowStart = now;
                window.restart();
                return false;
            },
            std::numeric_limits<int>::max());
        return done();
    }
    static bool finished(const QProcess &process)
    {
        return until(process, [&] { return process.state() == QProcess::NotRunning; });
    }
    // Waits until the first process's log holds `line`.
    bool logged(const QString &line) const
    {
        return until(first, [&] { return log().contains(line); });
    }
    int terminate(QProcess &process)
    {
        EXPECT_TRUE(CorvickTest::signalRunning(process, SIGTERM));
        EXPECT_TRUE(finished(process));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    void markDemo() const
    {
        QFile marker(path("data/demo-seed.json"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(R"({"kind":"corvick-synthetic-preview-v1"})");
    }
    void completeSetup(std::optional<SetupStep> step = std::nullopt) const
    {
        Store store(path("data"));
        store.setSetupCompletedAt(QDateTime::currentDateTimeUtc());
        store.setSetupStep(step);
        ASSERT_TRUE(store.save());
    }

    QProcess first;
    QProcess second;
    // A private session bus for the process; none unless a test sets it.
    QString busAddress;
};

TEST_F(ShellProcess, LaunchTable)
{
    const struct
    {
        const char *name;
        std::function<void(ShellProcess &)> prepare;
        QStringList arguments;
        QString line;
    } cases[] = {
        {"fresh folder ignores --background", [](ShellProcess &) {}, {"--background"}, "Launch: window shown"},
        {"completed setup in the background",
         [](ShellProcess &t) { t.completeSetup(); },
         {"--background"},
         "Launch: in the background"},
        {"completed setup opens the window", [](ShellProcess &) {}, {}, "Launch: window shown"},
        {"a pending step shows the window",
         [](ShellProcess &t) { t.completeSetup(SetupStep::access); },
         {"--background"},
         "Launch: window shown"},
        {"demo data in the background",
         [](ShellProcess &t) { t.markDemo(); },
         {"--background"},
         "Launch: in the background"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        QFile::remove(path("data/corvick.log"));
        row.prepare(*this);
        start(first, row.arguments);
        EXPECT_TRUE(logged(row.line)) << log().toStdString();
        // No session bus and no tray here: both said once, neither fatal. A shown window's tray
        // item is made once the window has drawn with its screens.
        EXPECT_TRUE(logged("No system tray is available: closing the window quits Corvick.")) << log().toStdString();
        EXPECT_EQ(terminate(first), 0);
    }
}

TEST_F(ShellProcess, DemoWindowPrintsItsIdAndTakesTheDemoSize)
{
    markDemo();
    start(first, {"--demo-size", "600x400", "--demo-appearance", "dark", "--demo-screen", "loops"});
    ASSERT_TRUE(until(first, [&] { return first.canReadLine(); }));
    const QByteArray line = first.readLine();
    EXPECT_TRUE(QRegularExpression("^CORVICK_DEMO_WINDOW_ID=[0-9]+\n$").match(QString::fromLatin1(line)).hasMatch())
        << line.toStdString();
    EXPECT_EQ(terminate(first), 0);
}

TEST_F(ShellProcess, TheWindowIsUpWithoutTheLibrariesOpenedOnFirstUse)
{
    // Dictation's engine and the libraries under it load when the owner first dictates, libcurl
    // and the libraries under it when the first request is made: neither before the window is up.
    completeSetup();
    start(first, {});
    ASSERT_TRUE(logged("Window: screens drawn")) << log().toStdString();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(first.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("/libQt6Core.so")) << "not the process's map";
    for (const char *library :
         {"/corvick-speech.so", "/libpocketsphinx.so", "/libsphinxbase.so", "/libQt6Multimedia.so", "/libpulse.so",
          "/liblapack.so", "/libcurl.so", "/libssh2.so", "/libldap-", "/librtmp.so"})
        EXPECT_FALSE(mapped.contains(library)) << library;
    EXPECT_EQ(terminate(first), 0);
}

// On an X display without a graphics driver and with a tray: the window draws before the tray
// item is made (it registers once the screens are drawn), and the scene graph is chosen from the
// X server's extensions, so OpenGL's driver (Mesa's software rasteriser and LLVM) is never loaded.
TEST_F(ShellProcess, OnAnXDisplayTheTrayWaitsForTheScreensAndOpenGLStaysUnloaded)
{
    CorvickTest::VirtualDisplay display;
    ASSERT_TRUE(display.running()) << display.problem().toStdString();
    CorvickTest::SessionBus bus;
    ASSERT_TRUE(bus.running()) << bus.problem().toStdString();
    CorvickTest::FakeTrayWatcher tray;
    QString logWhenRegistered;
    tray.onRegistered = [&](const QString &) { logWhenRegistered = log(); };
    ASSERT_TRUE(tray.serve(bus.address(), QStringLiteral("fake-tray-watcher")));
    busAddress = bus.address();
    completeSetup();
    QProcessEnvironment env = environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display.name());
    env.remove("QT_QUICK_BACKEND");
    start(first, {}, env);
    ASSERT_TRUE(until(first, [&] { return !tray.items.isEmpty(); })) << log().toStdString();
    EXPECT_EQ(tray.items.size(), 1);
    EXPECT_TRUE(logWhenRegistered.contains("Window: screens drawn")) << logWhenRegistered.toStdString();
    EXPECT_FALSE(log().contains("No system tray is available"));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(first.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("/libqxcb.so")) << "not on the X11 platform";
    for (const char *library : {"_dri.so", "/libLLVM", "/libgallium", "/libGLX_mesa.so"})
        EXPECT_FALSE(mapped.contains(library)) << library;
    // The main window carries the program's icon, so the title bar and the task list show it
    // rather than a generic glyph, and its class names the desktop entry.
    const auto windows = windowProperties(display.name(), first.processId(), {"WM_NAME", "WM_CLASS", "_NET_WM_ICON"});
    const auto main = std::find_if(windows.begin(), windows.end(), [](const auto &window) {
        return window.value("WM_NAME") == QList<quint32>{'C', 'o', 'r', 'v', 'i', 'c', 'k'};
    });
    ASSERT_NE(main, windows.end());
    const QList<quint32> icon = main->value("_NET_WM_ICON");
    ASSERT_GE(icon.size(), 2);
    EXPECT_GE(icon.at(0), 16u);
    EXPECT_EQ(qsizetype(2 + icon.at(0) * icon.at(1)) <= icon.size(), true);
    // Some of the emblem is drawn opaque.
    EXPECT_TRUE(std::any_of(icon.begin() + 2, icon.begin() + 2 + icon.at(0) * icon.at(1),
                            [](quint32 pixel) { return (pixel >> 24) == 0xff; }));
    EXPECT_EQ(main->value("WM_CLASS").mid(0, 8), (QList<quint32>{'c', 'o', 'r', 'v', 'i', 'c', 'k', 0}));
    EXPECT_EQ(terminate(first), 0);
}

TEST_F(ShellProcess, ASecondLaunchHandsOverAndExits)
{
    completeSetup();
    start(first, {});
    ASSERT_TRUE(logged("Launch: window shown"));
    start(second, {"corvick://loop/ABC", "https://not-a-link.example"});
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(logged("Opened from another launch: corvick://loop/ABC")) << log().toStdString();
    start(second, {});
    ASSERT_TRUE(finished(second));
    EXPECT_TRUE(logged("Opened from another launch: reopen"));
    // A launch on a link to the folder reaches the same instance.
    ASSERT_TRUE(QFile::link(path("data"), path("link")));
    QProcessEnvironment throughLink = environment();
    throughLink.insert("CORVICK_HOME", path("link"));
    start(second, {"corvick://person/P1"}, throughLink);
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(logged("Opened from another launch: corvick://person/P1")) << log().toStdString();
    // The second launches never opened the store: one "Launch:" line only.
    EXPECT_EQ(log().count("Launch: "), 1);
    EXPECT_EQ(terminate(first), 0);
}

TEST_F(ShellProcess, WithoutARuntimeFolderTheSocketIsInAPrivateFolder)
{
    completeSetup();
    QProcessEnvironment env = environment();
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", path("tmp"));
    QDir().mkpath(path("tmp"));
    start(first, {}, env);
    ASSERT_TRUE(logged("Launch: window shown"));
    const QString folder = path("tmp/corvick-") + QString::number(getuid());
    struct stat status
    {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot).size(), 1);
    start(second, {"corvick://loop/NORUNTIME"}, env);
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(logged("Opened from another launch: corvick://loop/NORUNTIME")) << log().toStdString();
    EXPECT_EQ(terminate(first), 0);
}

TEST_F(ShellProcess, ReadOnlyStoreStillOpensTheWindow)
{
    completeSetup();
    Store holder(path("data"));
    ASSERT_FALSE(holder.readOnly());
    start(first, {"--background"});
    // The second instance's store is read-only; it serves no hand-off and shows its window even
    // when asked to start in the background, since it makes no tray item to come back from.
    EXPECT_TRUE(logged("Launch: window shown")) << log().toStdString();
    EXPECT_TRUE(log().contains("Launch: the data folder is held by another Corvick: no tray, and closing the window "
                               "quits"));
    EXPECT_TRUE(logged("Window: screens drawn"));
    EXPECT_FALSE(log().contains("No system tray is available")) << "a tray item was made";
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(terminate(first), 0);
    EXPECT_TRUE(QDir(path("runtime")).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

// Each button of a job notice, pressed on the desktop, does what it says: the store shows it after
// the process ends. The first check notifies the four priority jobs; "Open" records the job as
// seen and shows its page, "Done" closes the job, "Snooze 1h" hides it for an hour and closes its notice, "Dispatch
// to Claude" runs the agent. (The offscreen platform hands no link to a desktop; the link "Open"
// opens is checked through the engine in the key tests.)
TEST_F(ShellProcess, NotificationButtonsActOnTheirJobs)
{
    CorvickTest::SessionBus bus;
    ASSERT_TRUE(bus.running()) << bus.problem().toStdString();
    CorvickTest::FakeNotifications server;
    ASSERT_TRUE(server.serve(bus.address(), QStringLiteral("fake-notifications")));
    busAddress = bus.address();

    const QString tool = CorvickTest::writeFakeTool(
        path("bin"), "claude",
        "#!/bin/sh\ncat > '" + path("prompt.txt").toUtf8() +
            "'\n"
            R"(echo '{"type":"system","subtype":"init","model":"sonnet"}')"
            "\n"
            R"(echo '{"type":"result","is_error":false,"result":"ok","structured_output":{"completed":true,"summary":"Found it","steps":[]}}')"
            "\n");
    CorvickTest::writeFile(
        path("data/config.json"),
        QJsonDocument(
            QJsonObject{
                {"imessage", false}, {"quo", false}, {"mail", false}, {"calendar", false}, {"claudePath", tool}})
            .toJson());
    const QDateTime started = QDateTime::currentDateTimeUtc();
    {
        Store store(path("data"));
        store.setSetupCompletedAt(started.addDays(-1));
        store.state().initialized = true; // checked before: no first-run notice in place of the jobs' own
        QList<Loop> loops;
        for (const char *id : {"O", "D", "S", "A"}) {
            Loop loop;
            loop.id = QString::fromLatin1(id);
            loop.contact = loop.id;
            loop.title = QStringLiteral("Leak");
            loop.why = QStringLiteral("Water under the sink");
            loop.urgency = Urgency::priority;
            loop.createdAt = started.addSecs(-3600);
            loop.updatedAt = loop.createdAt;
            loop.lastInboundAt = loop.createdAt;
            loops.append(loop);
        }
        loops[0].openURL = QStringLiteral("slack://channel?team=T0123&id=C0456");
        loops[0].conversationIDs = {QStringLiteral("c1")};
        loops[0].evaluatedAt = started; // nothing newer on its conversation: no re-evaluation
        loops[3].agentTask = QStringLiteral("Find the plumber's quote");
        store.setLoops(loops);
        Conversation conversation;
        conversation.id = QStringLiteral("c1");
        conversation.activityVersion = 4;
        store.setConversations({conversation});
        store.frames().insert(QStringLiteral("A"), AlertsTest::readyFrame());
        ASSERT_TRUE(store.save()) << store.lastError().value_or(QString()).toStdString();
    }

    start(first, {"--background"});
    ASSERT_TRUE(until(first,
                      [&] {
                          return server.latest("Priority \u00b7 O") && server.latest("Priority \u00b7 D") &&
                                 server.latest("Priority \u00b7 S") && server.latest("Priority \u00b7 A");
                      }))
        << log().toStdString() << server.calls.size()
        << " notices: " << (server.calls.isEmpty() ? std::string() : server.calls.last().summary.toStdString());
    EXPECT_TRUE(server.latest("Priority \u00b7 A")->actions.contains("CLAUDE"));
    const uint snoozed = server.latest("Priority \u00b7 S")->number;
    const uint done = server.latest("Priority \u00b7 D")->number;
    const qsizetype before = server.calls.size();
    const std::pair<const char *, const char *> presses[] = {
        {"O", "OPEN"}, {"D", "DONE"}, {"S", "SNOOZE"}, {"A", "CLAUDE"}};
    for (const auto &[who, action] : presses)
        ASSERT_TRUE(server.emitSignal("ActionInvoked", {server.latest(QStringLiteral("Priority \u00b7 ") + who)->number,
                                                        QString::fromLatin1(action)}));
    // Each answer shows outside the process: the two notices closed, and the agent's notice about
    // its finished run, which the program posts before it saves the run (in the same turn of its
    // event loop, so the save precedes the stop below).
    const auto agentNotice = [&] {
        return std::any_of(server.calls.cbegin() + before, server.calls.cend(),
                           [](const CorvickTest::NotifyCall &call) { return call.body.contains("Found it"); });
    };
    (void)until(first,
                [&] { return agentNotice() && server.closed.contains(snoozed) && server.closed.contains(done); });
    EXPECT_TRUE(agentNotice()) << log().toStdString();
    // "Open" brings the window (made only now: the program started in the background) forward on
    // its job, as a click on the notice does.
    EXPECT_TRUE(logged("Window: screens drawn")) << log().toStdString();
    EXPECT_TRUE(server.closed.contains(snoozed));
    EXPECT_TRUE(server.closed.contains(done));
    EXPECT_EQ(terminate(first), 0);
    const QDateTime ended = QDateTime::currentDateTimeUtc();

    Store store(path("data"));
    const auto loop = [&](const char *id) { return store.loops().at(*store.index(QString::fromLatin1(id))); };
    std::string notices;
    for (const CorvickTest::NotifyCall &call : server.calls)
        notices += call.summary.toStdString() + " #" + std::to_string(call.number) + " replaces " +
                   std::to_string(call.replaces) + "\n";
    EXPECT_EQ(loop("O").lastSeenActivityVersion, 4) << notices << log().toStdString();
    EXPECT_EQ(loop("D").status, Loop::Status::done);
    EXPECT_EQ(loop("D").resolvedReason, QStringLiteral("Marked done"));
    ASSERT_TRUE(loop("S").snoozedUntil);
    EXPECT_GE(*loop("S").snoozedUntil, started.addSecs(3600 - 1));
    EXPECT_LE(*loop("S").snoozedUntil, ended.addSecs(3600));
    EXPECT_EQ(loop("A").agentState, QStringLiteral("done"));
    EXPECT_TRUE(loop("A").agentOutput.value_or(QString()).contains(QStringLiteral("Found it")));
    EXPECT_TRUE(QFile::exists(path("prompt.txt")));
    EXPECT_EQ(loop("O").status, Loop::Status::open);
    EXPECT_FALSE(loop("O").snoozedUntil);
    server.stop();
}

TEST_F(ShellProcess, InstalledDesktopEntryOpensLinksFromItsPrefix)
{
    QProcess install;
    install.start(QStringLiteral("cmake"), {"--install", TestPaths::buildDir(), "--prefix", path("prefix")});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    const QString entry = path("prefix/share/applications/corvick.desktop");
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The entry starts the program this install put in the prefix, whatever prefix was configured.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + path("prefix/bin/corvick") + QStringLiteral(" %u\n")))
        << text.toStdString();
    EXPECT_TRUE(QFileInfo(path("prefix/bin/corvick")).isExecutable());
    EXPECT_TRUE(text.contains("MimeType=x-scheme-handler/corvick;"));
    QFile icon(path("prefix/share/icons/hicolor/scalable/apps/corvick.svg"));
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    EXPECT_TRUE(icon.readAll().contains("<svg"));

    for (const char *tool : {"desktop-file-validate", "xdg-mime", "xdg-open"})
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is not installed (scripts/bootstrap)";
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();

    // The desktop finds the handler of corvick:// in the prefix's share folder only.
    QProcessEnvironment desktop = environment();
    desktop.insert("XDG_DATA_HOME", path("home/.local/share"));
    desktop.insert("XDG_DATA_DIRS", path("prefix/share"));
    desktop.insert("XDG_CONFIG_DIRS", path("config"));
    desktop.remove("XDG_CURRENT_DESKTOP");
    desktop.remove("DESKTOP_SESSION");
    QProcess query;
    query.setProcessEnvironment(desktop);
    query.start(QStringLiteral("xdg-mime"), {"query", "default", "x-scheme-handler/corvick"});
    ASSERT_TRUE(query.waitForFinished(30000));
    EXPECT_EQ(query.readAllStandardOutput().trimmed(), "corvick.desktop") << query.readAllStandardError().toStdString();

    // A link opened through the desktop starts the installed program, which hands it to the
    // running one.
    completeSetup();
    start(first, {});
    ASSERT_TRUE(logged("Launch: window shown"));
    QProcess open;
    // xdg-open gives links to scheme handlers only in a graphical session; the program itself stays
    // on the offscreen platform.
    desktop.insert("WAYLAND_DISPLAY", "wayland-test");
    open.setProcessEnvironment(desktop);
    open.start(QStringLiteral("xdg-open"), {"corvick://loop/FROMDESKTOP"});
    // xdg-open ends when the program it started has handed the link over and left; that program's
    // start is the work here, and xdg-open idles meanwhile, so its end is awaited as such.
    ASSERT_TRUE(open.waitForFinished(-1));
    EXPECT_EQ(open.exitCode(), 0) << open.readAllStandardError().toStdString();
    EXPECT_TRUE(logged("Opened from another launch: corvick://loop/FROMDESKTOP")) << log().toStdString();
    EXPECT_EQ(terminate(first), 0);
}

} // namespace
} // namespace ShellProcessTestsFile
