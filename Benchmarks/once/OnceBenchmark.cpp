// `corvick --once` on the store benchmark's data folder (10,000 jobs, 40,000 steps, 2,000
// conversations, 200,000 ledger messages), setup finished and no source configured: the real
// binary started with a scratch HOME, its wall time from start to exit, beside the read floor
// measured in the same run (every table the store reads, parsed into records by a minimal loop of
// prepared statements). The folder is restored from a copy before each run, as a check saves.
// CORVICK_ONCE_BINARY names another build's binary to time instead (one kept aside, say, to compare
// two builds against floors measured the same way).
#include "CorvickCore/Store/Store.hpp"
#include "Support/BestTime.hpp"
#include "Support/StoreDataset.hpp"
#include "Support/StoreFloor.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Corvick;

namespace {

constexpr int kRepeats = 3;

void copyFolder(const QString &from, const QString &to)
{
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    for (const QString &name : QDir(from).entryList(QDir::Files))
        if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            qFatal("cannot copy %s", qPrintable(name));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString home = folder.filePath(QStringLiteral("data"));
    const QString pristine = folder.filePath(QStringLiteral("pristine"));
    const QString userHome = folder.filePath(QStringLiteral("home"));
    QDir().mkpath(userHome);
    {
        const std::unique_ptr<Store> store = StoreDataset::open(home);
        store->setSetupCompletedAt(QDateTime::currentDateTimeUtc().addDays(-30));
        if (!store->save())
            qFatal("cannot save setup");
    }
    copyFolder(home, pristine);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVICK_HOME"), home);
    environment.insert(QStringLiteral("HOME"), userHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), userHome + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), userHome + QStringLiteral("/.local/share"));
    const QString binary = qEnvironmentVariableIsEmpty("CORVICK_ONCE_BINARY")
                               ? QStringLiteral(CORVICK_BINARY)
                               : qEnvironmentVariable("CORVICK_ONCE_BINARY");
    QByteArray output;
    const double onceMs = CorvickBench::bestMilliseconds(
        kRepeats, [&] { copyFolder(pristine, home); },
        [&] {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(binary, {QStringLiteral("--once")});
            if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
                qFatal("corvick --once did not finish");
            output = process.readAllStandardOutput();
            if (process.exitCode() != 0)
                qFatal("corvick --once exited with %d: %s", process.exitCode(),
                       process.readAllStandardError().constData());
        });
    const qsizetype report = output.indexOf("Open loops: ");
    if (report < 0)
        qFatal("corvick --once printed no report: %s", output.left(400).constData());
    const double floorMs = CorvickBench::bestMilliseconds(
        kRepeats, [&] { benchmark::DoNotOptimize(StoreFloor::read(home).loops.size()); });
    // What the check reported before its list (the errors of sources this folder does not have).
    std::printf("%s", output.left(report).constData());
    std::printf("%s\n", output.mid(report, output.indexOf('\n', report) - report).constData());
    CorvickBench::reportMilliseconds("corvick --once", onceMs, floorMs);
    return 0;
}
