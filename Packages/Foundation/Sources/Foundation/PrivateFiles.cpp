// File modes through descriptors opened with O_PATH|O_NOFOLLOW, so a link planted at one of the
// paths can never redirect a chmod.
#include "Foundation/PrivateFiles.hpp"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Foundation::PrivateFiles {

namespace {
QStringList databaseFiles(const QString &databasePath)
{
    return {databasePath, databasePath + QStringLiteral("-wal"), databasePath + QStringLiteral("-shm"),
            databasePath + QStringLiteral("-journal")};
}

// Sets `mode` on the object at `path` when it has the file type `type`. fchmod does not work on an
// O_PATH descriptor, so the change goes through the descriptor's /proc entry, which names the
// object already opened rather than the path.
void setMode(const QString &path, mode_t type, mode_t mode)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && (info.st_mode & S_IFMT) == type && (info.st_mode & 07777) != mode) {
        const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(fd);
        ::chmod(procPath.constData(), mode);
    }
    ::close(fd);
}
} // namespace

void precreate(const QString &path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

void secureDatabase(const QString &databasePath)
{
    for (const QString &path : databaseFiles(databasePath))
        setMode(path, S_IFREG, 0600);
}

void secureFolder(const QString &folder)
{
    setMode(folder, S_IFDIR, 0700);
}

void secureFile(const QString &path)
{
    setMode(path, S_IFREG, 0600);
}

bool makeFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !makeFolder(parent))
        return false;
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        return errno == EEXIST && QFileInfo(folder).isDir();
    // A umask wider than 077 may have taken the owner's own bits away too.
    secureFolder(folder);
    return true;
}

QStringList unwritable(const QString &databasePath)
{
    QStringList reasons;
    for (const QString &path : databaseFiles(databasePath)) {
        const QByteArray name = QFile::encodeName(path);
        if (::access(name.constData(), F_OK) != 0)
            continue;
        if (::access(name.constData(), W_OK) != 0)
            reasons.append(path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    return reasons;
}

} // namespace Foundation::PrivateFiles
