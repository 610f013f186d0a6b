// Runs the built corvick executable as a real process on a given data folder.
#pragma once

#include "TestSupport/TestPaths.hpp"
#include "TestSupport/TestSupport.hpp"
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace CorvickTest {

struct ProcessRun
{
    int exitCode = -1; // -1 when the process did not exit normally
    QByteArray out;
    QByteArray err;
};

// A null `home` leaves CORVICK_HOME unset; `extra` sets further variables (HOME, for one).
inline ProcessRun runCorvick(const QStringList &arguments, const QString &home,
                             const QList<std::pair<QString, QString>> &extra = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (home.isNull())
        environment.remove(QStringLiteral("CORVICK_HOME"));
    else
        environment.insert(QStringLiteral("CORVICK_HOME"), home);
    for (const auto &[name, value] : extra)
        environment.insert(name, value);
    process.setProcessEnvironment(environment);
    process.start(TestPaths::binDir() + QStringLiteral("/corvick"), arguments);
    // A watchdog only: the process ends on its own.
    EXPECT_TRUE(process.waitForFinished(60000)) << "corvick did not finish";
    ProcessRun result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace CorvickTest
