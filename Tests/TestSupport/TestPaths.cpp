/*
 * Resolves the fixture and build folders from the running binary's own location through /proc, so
 * the results do not depend on the working directory a test starts in.
 */
#include "TestSupport/TestPaths.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString TestPaths::binDir()
{
    // Test binaries are built beside the programs they start.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString TestPaths::dataDir()
{
    return QDir::cleanPath(binDir() + QLatin1Char('/') + QString::fromUtf8(FromBinary::dataDir));
}

QString TestPaths::buildDir()
{
    return QDir::cleanPath(binDir() + QLatin1Char('/') + QString::fromUtf8(FromBinary::buildDir));
}
