// Window benchmark: the real program (bin/corvick beside this program's folder, or CORVICK_BIN)
// started as a separate process under the offscreen platform, each figure beside a floor measured
// in the same run:
// (a) launch to first frame on the demo folder vs a bare Qt Quick view of the same size showing a
//     QML scene of one rectangle under the scene graph the program would choose, started the same
//     way (this program run with --bare-window); and launch to the first frame with the
//     screens in it (the window makes them after its first frame), beside the same floor;
// (b) the idle window on the demo folder: processor time over WINDOW_IDLE_SECONDS (30) once it
//     has drawn and settled, as a share of one core (the target is at most 1%);
// (c) on the store benchmark's data folder (10,000 jobs), setup done: launch to first frame, and
//     launch to the end of the first second the program spends idle (under 5% of a core) after
//     its first check, given up after WINDOW_LARGE_LIMIT seconds (300); then the idle window there:
//     processor time over WINDOW_LARGE_IDLE_SECONDS (60) as a share of one core (target 1%); and
//     the longest stall of the main thread's event loop from the first frame to that idle second:
//     the longest wait of a probe sent every 10 ms or so through the socket later launches use,
//     running or waiting alike (target at most 100 ms, 200 ms past 10,000 jobs); the idle second
//     beside the first frame (target at most 3 times it); resident memory: the window's peak up to
//     that idle second and its resident memory after the idle minute, beside `corvick --once`'s
//     peak on a copy of the same folder (targets: idle at most 1.25 times --once's peak, the
//     window's peak at most 1.2 times its idle memory).
// WINDOW_LARGE_JOBS sets the jobs of (c)'s folder (10,000; 4 drafts and 20 messages a job, a
// conversation for every five jobs); WINDOW_LARGE_ONLY=1 runs (c) alone, its ratios to the bare
// window then left out.
// `window_benchmark --large-folder <path>` makes only the folder of (c) at <path>.
// The program writes "Window: first frame drawn" to corvick.log in its folder once its window has
// drawn, and "Window: screens drawn" once it has drawn with its screens; the bare window prints
// "drawn" on its standard output.
#include "Corvick/App/SceneGraphChoice.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "Support/Headless.hpp"
#include "Support/StoreDataset.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QLocale>
#include <QProcess>
#include <QQuickView>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <unistd.h>

using namespace Corvick;

namespace {

constexpr int kRounds = 5;
constexpr int kWidth = 1440;
constexpr int kHeight = 900;

int setting(const char *name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

// The floor: a view of the program's size whose QML scene is one white rectangle, under the scene
// graph the program chooses, drawn once.
int bareWindow(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    SceneGraphChoice::choose();
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(kWidth, kHeight);
    QTemporaryDir folder;
    QFile scene(folder.filePath(QStringLiteral("Bare.qml")));
    if (!scene.open(QIODevice::WriteOnly) || scene.write("import QtQuick\nRectangle { color: \"white\" }\n") < 0)
        qFatal("cannot write the bare scene");
    scene.close();
    view.setSource(QUrl::fromLocalFile(scene.fileName()));
    if (view.status() != QQuickView::Ready)
        qFatal("the bare scene did not load");
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [] {
            std::printf("drawn\n");
            std::fflush(stdout);
        },
        Qt::SingleShotConnection);
    view.show();
    return app.exec();
}

// A screen larger than the window, so the program keeps its size as on a desktop.
QString offscreenPlatform(const QString &folder)
{
    const QString path = folder + QStringLiteral("/screen.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(R"({"screens":[{"name":"bench","x":0,"y":0,"width":1920,"height":1200,"logicalDpi":96,"dpr":1}]})");
    return QStringLiteral("offscreen:configfile=") + path;
}

// Processor seconds the threads of the process now running have spent on a processor, as the
// scheduler counts them (nanoseconds), by thread; a thread that ends in between takes its time
// with it, so the idle figure also gives cpuSeconds' count of the whole process beside it.
std::map<QString, double> threadRunSeconds(qint64 pid)
{
    std::map<QString, double> seconds;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            seconds[task] = double(stat.readAll().split(' ').value(0).toLongLong()) / 1e9;
    }
    return seconds;
}

// How long the main thread's event loop leaves a later launch waiting: the program listens for
// other launches on a local socket in its runtime folder, and answers a line it cannot read by
// closing the connection, which only its event loop does. Each probe sends such a line and waits
// for the close; the longest wait bounds the longest stretch in which the loop took no turn
// (whether the main thread ran or waited for other threads or the disk meanwhile), less the pause
// between probes.
class LoopProbe
{
public:
    explicit LoopProbe(QString runtimeFolder)
        : m_folder(std::move(runtimeFolder))
    {
    }
    // One probe, when the program listens; false when there was nothing to probe yet.
    bool probe(double now)
    {
        if (m_path.isEmpty()) {
            const QStringList sockets = QDir(m_folder).entryList({QStringLiteral("*.sock")}, QDir::System);
            if (sockets.isEmpty())
                return false;
            m_path = QDir(m_folder).filePath(sockets.first());
        }
        QLocalSocket socket;
        QElapsedTimer clock;
        clock.start();
        socket.connectToServer(m_path);
        if (!socket.waitForConnected(10'000))
            return false;
        socket.write("probe\n");
        socket.waitForBytesWritten(10'000);
        if (socket.state() != QLocalSocket::UnconnectedState && !socket.waitForDisconnected(60'000))
            qFatal("the program did not answer a probe within a minute");
        const double waited = double(clock.nsecsElapsed()) / 1e9;
        if (waited > m_longest) {
            m_longest = waited;
            m_longestAt = now;
        }
        ++m_count;
        return true;
    }
    [[nodiscard]] double longest() const { return m_longest; }
    [[nodiscard]] double longestAt() const { return m_longestAt; }
    [[nodiscard]] int count() const { return m_count; }

private:
    QString m_folder;
    QString m_path;
    double m_longest = 0;
    double m_longestAt = 0;
    int m_count = 0;
};

double runSecondsSince(const std::map<QString, double> &before, const std::map<QString, double> &after)
{
    double total = 0;
    for (const auto &[task, seconds] : after) {
        const auto earlier = before.find(task);
        total += seconds - (earlier == before.end() ? 0 : earlier->second);
    }
    return total;
}

// Processor seconds the process has used, all its threads, ended ones included; counted in the
// kernel's ticks (a hundredth of a second), so a program that wakes for a millisecond at a time is
// charged a whole tick or nothing, and over 30 s the figure strays by a tenth of a percent or more.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis: state is the first, utime the 12th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

class Launch
{
public:
    Launch(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_clock.start();
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(10'000))
            qFatal("cannot start %s: %s", qPrintable(program), qPrintable(m_process.errorString()));
    }
    ~Launch()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10'000)) {
            m_process.kill();
            m_process.waitForFinished(10'000);
        }
    }
    Launch(const Launch &) = delete;
    Launch &operator=(const Launch &) = delete;

    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    [[nodiscard]] double seconds() const { return double(m_clock.nsecsElapsed()) / 1e9; }
    // Seconds from the start until `done` holds, looking every millisecond; nothing past `limit`.
    template <typename Done> std::optional<double> until(Done done, double limit = 120)
    {
        while (seconds() < limit) {
            m_process.waitForReadyRead(1);
            m_output += m_process.readAllStandardOutput();
            if (done(m_output))
                return seconds();
            if (m_process.state() == QProcess::NotRunning)
                qFatal("the program ended before it was measured: %s", m_process.readAllStandardError().constData());
        }
        return std::nullopt;
    }
    // Lets the process run for `seconds`, still reading what it prints.
    void wait(double seconds)
    {
        const double end = this->seconds() + seconds;
        while (this->seconds() < end) {
            m_process.waitForReadyRead(20);
            m_output += m_process.readAllStandardOutput();
        }
    }

private:
    QProcess m_process;
    QElapsedTimer m_clock;
    QByteArray m_output;
};

bool logSays(const QString &log, const QByteArray &line)
{
    QFile file(log);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(line);
}

void copyFolder(const QString &from, const QString &to)
{
    std::filesystem::remove_all(to.toStdString());
    std::filesystem::copy(from.toStdString(), to.toStdString(), std::filesystem::copy_options::recursive);
}

// The store benchmark's data folder (10,000 jobs, or WINDOW_LARGE_JOBS in its shape) with setup
// done, so the program checks at once.
int largeJobs()
{
    return setting("WINDOW_LARGE_JOBS", StoreDataset::Size().jobs);
}

void makeLargeFolder(const QString &folder)
{
    const int jobs = largeJobs();
    StoreDataset::generate(folder, StoreDataset::Size{jobs, 4, std::max(1, jobs / 5), jobs * 20});
    Store store(folder);
    store.setSetupCompletedAt(QDateTime::currentDateTimeUtc().addDays(-10));
    if (!store.save())
        qFatal("cannot mark the large folder's setup done");
}

// The process's resident memory now (VmRSS) or at its highest so far (VmHWM), in megabytes.
double memoryMegabytes(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

void report(const char *what, double value, double floor)
{
    std::printf("%-44s %9.3f s   floor %9.3f s   ratio %.2f\n", what, value, floor, floor > 0 ? value / floor : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    CorvickBench::useOffscreenUnlessSet();
    if (argc > 1 && qstrcmp(argv[1], "--bare-window") == 0)
        return bareWindow(argc, argv);
    QCoreApplication app(argc, argv);
    // With --large-folder <path>, only makes the large folder there, to run the program on by hand.
    if (argc > 2 && qstrcmp(argv[1], "--large-folder") == 0) {
        makeLargeFolder(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    const QString self = QCoreApplication::applicationFilePath();
    const QString corvick = qEnvironmentVariableIsEmpty("CORVICK_BIN")
                                ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/corvick")
                                : qEnvironmentVariable("CORVICK_BIN");
    if (!QFile::exists(corvick))
        qFatal("no program at %s (build the corvick target, or set CORVICK_BIN)", qPrintable(corvick));

    QTemporaryDir scratch;
    const QString root = scratch.path();
    QDir(root).mkpath(QStringLiteral("home"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A private home: no saved window frame, settings or caches of the owner's.
    for (const QString &name : {QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"),
                                QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("XDG_DATA_HOME")})
        environment.insert(name, root + QStringLiteral("/home"));
    // A runtime folder of its own, where the program's socket for later launches is the only one.
    const QString runtime = root + QStringLiteral("/run");
    QDir(root).mkpath(QStringLiteral("run"));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), offscreenPlatform(root));

    // The demo folder as the program seeds it.
    const QString seeded = root + QStringLiteral("/seeded");
    {
        QProcessEnvironment seeding = environment;
        seeding.insert(QStringLiteral("CORVICK_HOME"), seeded);
        QProcess seed;
        seed.setProcessEnvironment(seeding);
        seed.start(corvick, {QStringLiteral("--demo-seed")});
        if (!seed.waitForFinished(120'000) || seed.exitCode() != 0)
            qFatal("the demo folder could not be seeded: %s", seed.readAll().constData());
    }
    const QString demo = root + QStringLiteral("/demo");
    QProcessEnvironment onDemo = environment;
    onDemo.insert(QStringLiteral("CORVICK_HOME"), demo);
    const QByteArray firstFrame = "Window: first frame drawn";
    const auto drawn = [](const QByteArray &output) { return output.contains("drawn"); };

    // (a) Launch to first frame, the program and the bare window in turn; the first of each is a
    // warm-up (caches, the dynamic loader's files). A launch right after the other program's
    // measures a few milliseconds slower than one right after its own, so the two take turns
    // going first: each follows itself and the other about equally often.
    const QByteArray screensDrawn = "Window: screens drawn";
    const bool largeOnly = qEnvironmentVariableIntValue("WINDOW_LARGE_ONLY") == 1;
    double bestBare = largeOnly ? 0 : 1e30;
    double bestDemo = 1e30;
    double bestScreens = 1e30;
    for (int round = 0; round <= kRounds && !largeOnly; ++round) {
        std::optional<double> bare;
        std::optional<double> program;
        std::optional<double> screens;
        const auto launchBare = [&] {
            Launch launch(self, {QStringLiteral("--bare-window")}, environment);
            bare = launch.until(drawn);
        };
        const auto launchProgram = [&] {
            copyFolder(seeded, demo);
            Launch launch(corvick, {}, onDemo);
            const QString log = demo + QStringLiteral("/corvick.log");
            program = launch.until([&](const QByteArray &) { return logSays(log, firstFrame); });
            screens = launch.until([&](const QByteArray &) { return logSays(log, screensDrawn); });
        };
        if (round % 2 == 0) {
            launchBare();
            launchProgram();
        } else {
            launchProgram();
            launchBare();
        }
        if (!bare || !program || !screens)
            qFatal("no first frame within two minutes");
        if (round > 0) {
            bestBare = std::min(bestBare, *bare);
            bestDemo = std::min(bestDemo, *program);
            bestScreens = std::min(bestScreens, *screens);
        }
    }
    if (!largeOnly) {
        report("launch to first frame, demo folder", bestDemo, bestBare);
        report("launch to the screens drawn, demo folder", bestScreens, bestBare);
    }

    // (b) The idle window.
    const int idleSeconds = setting("WINDOW_IDLE_SECONDS", 30);
    if (!largeOnly) {
        copyFolder(seeded, demo);
        Launch launch(corvick, {}, onDemo);
        const QString log = demo + QStringLiteral("/corvick.log");
        if (!launch.until([&](const QByteArray &) { return logSays(log, firstFrame); }))
            qFatal("no first frame within two minutes");
        launch.wait(5);
        const double before = cpuSeconds(launch.pid());
        const std::map<QString, double> runBefore = threadRunSeconds(launch.pid());
        launch.wait(idleSeconds);
        const double run = runSecondsSince(runBefore, threadRunSeconds(launch.pid())) / idleSeconds;
        const double share = (cpuSeconds(launch.pid()) - before) / idleSeconds;
        std::printf("%-44s %8.2f %% of a core over %d s   target 1 %%   (in ticks %.2f %%)\n",
                    "idle window, demo folder", run * 100, idleSeconds, share * 100);
    }

    // (c) The large folder, setup done, so the program checks at once.
    const QString large = root + QStringLiteral("/large");
    makeLargeFolder(large);
    const int limit = setting("WINDOW_LARGE_LIMIT", 300);
    const QString jobs = QLocale(QLocale::English).toString(largeJobs());
    const auto label = [&](const char *what) { return QStringLiteral("%1, %2 jobs").arg(QLatin1String(what), jobs); };
    // `--once` on a copy of the folder as the window finds it: its peak, polled until it ends.
    double oncePeak = 0;
    {
        const QString copy = root + QStringLiteral("/large-once");
        copyFolder(large, copy);
        QProcessEnvironment onCopy = environment;
        onCopy.insert(QStringLiteral("CORVICK_HOME"), copy);
        QProcess once;
        once.setProcessEnvironment(onCopy);
        once.start(corvick, {QStringLiteral("--once")});
        if (!once.waitForStarted(10'000))
            qFatal("cannot start --once");
        const qint64 pid = once.processId();
        while (!once.waitForFinished(10))
            oncePeak = std::max(oncePeak, memoryMegabytes(pid, "VmHWM"));
        std::filesystem::remove_all(copy.toStdString());
    }
    QProcessEnvironment onLarge = environment;
    onLarge.insert(QStringLiteral("CORVICK_HOME"), large);
    {
        Launch launch(corvick, {}, onLarge);
        const QString log = large + QStringLiteral("/corvick.log");
        const std::optional<double> frame =
            launch.until([&](const QByteArray &) { return logSays(log, firstFrame); }, limit);
        if (!frame) {
            std::printf("%-44s no frame within %d s\n", qPrintable(label("launch to first frame")), limit);
            return 0;
        }
        report(qPrintable(label("launch to first frame")), *frame, bestBare);
        // The first whole second, after the frame, in which the program used under 5% of a core.
        std::optional<double> idle;
        double windowStart = launch.seconds();
        double cpuAtStart = cpuSeconds(launch.pid());
        LoopProbe stalls(runtime);
        while (launch.seconds() < limit) {
            const double until = launch.seconds() + 0.1;
            while (launch.seconds() < until) {
                launch.wait(0.01);
                stalls.probe(launch.seconds());
            }
            const double now = launch.seconds();
            const double cpu = cpuSeconds(launch.pid());
            if (now - windowStart >= 1.0) {
                if ((cpu - cpuAtStart) / (now - windowStart) < 0.05) {
                    idle = now;
                    break;
                }
                windowStart = now;
                cpuAtStart = cpu;
            }
        }
        if (!idle) {
            std::printf("%-44s not idle within %d s\n", qPrintable(label("launch to first idle second")), limit);
            return 0;
        }
        const double peak = memoryMegabytes(launch.pid(), "VmHWM");
        report(qPrintable(label("launch to first idle second")), *idle, bestBare);
        std::printf("%-44s %9.3f s   first frame %9.3f s   ratio %.2f   target 3\n",
                    qPrintable(label("  (beside the first frame)")), *idle, *frame, *idle / *frame);
        // A folder past 10,000 jobs is allowed twice the wait.
        std::printf("%-44s %9.3f s   target %.3f s   (sent %.2f s after launch; %d probes)\n",
                    qPrintable(label("longest main-thread stall, first check")), stalls.longest(),
                    largeJobs() > 10'000 ? 0.2 : 0.1, stalls.longestAt(), stalls.count());
        // The idle window there: the release timer walks every draft each tick.
        const int largeIdleSeconds = setting("WINDOW_LARGE_IDLE_SECONDS", 60);
        const std::map<QString, double> runBefore = threadRunSeconds(launch.pid());
        launch.wait(largeIdleSeconds);
        const double run = runSecondsSince(runBefore, threadRunSeconds(launch.pid())) / largeIdleSeconds;
        std::printf("%-44s %8.2f %% of a core over %d s   target 1 %%\n", qPrintable(label("idle window")), run * 100,
                    largeIdleSeconds);
        const double idleMemory = memoryMegabytes(launch.pid(), "VmRSS");
        std::printf("%-44s %9.1f MB   --once's peak %9.1f MB   ratio %.2f   target 1.25\n",
                    qPrintable(label("idle window's memory")), idleMemory, oncePeak,
                    oncePeak > 0 ? idleMemory / oncePeak : 0.0);
        std::printf("%-44s %9.1f MB   idle %9.1f MB   ratio %.2f   target 1.2\n",
                    qPrintable(label("window's peak while starting")), peak, idleMemory,
                    idleMemory > 0 ? peak / idleMemory : 0.0);
    }
    return 0;
}
