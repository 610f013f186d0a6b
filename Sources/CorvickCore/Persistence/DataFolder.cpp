// The data folder's POSIX side: folder creation, the flock and file modes.
#include "CorvickCore/Persistence/DataFolder.hpp"

#include "Foundation/PrivateFiles.hpp"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvick::DataFolder {

namespace {
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}
} // namespace

QString userHome()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return QString::fromLocal8Bit(home);
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir)
        return QString::fromLocal8Bit(entry->pw_dir);
    return QDir::homePath();
}

QString resolve(const std::optional<QString> &home, const QByteArray &corvickHomeVariable)
{
    if (home)
        return withoutTrailingSlash(*home);
    if (!corvickHomeVariable.isEmpty())
        return withoutTrailingSlash(QString::fromLocal8Bit(corvickHomeVariable));
    return userHome() + QStringLiteral("/.corvick");
}

std::optional<QString> create(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat info
    {
    };
    if (::stat(path.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? std::nullopt : std::optional<QString>(errnoText(ENOTDIR));
    const QString parent = QFileInfo(folder).absolutePath();
    if (!Foundation::PrivateFiles::makeFolder(parent))
        return QStringLiteral("can't create ") + parent;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errnoText(errno);
    return std::nullopt;
}

namespace {
QString ownerName(uid_t uid)
{
    if (const passwd *entry = getpwuid(uid); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

// Whether a user other than this one (or root, who can do anything anyway) can add, remove or
// rename entries of the folder: its owner is someone else, or its group or world may write and
// the sticky bit does not keep them to their own entries.
bool othersCanReplaceEntries(const struct stat &info, uid_t self)
{
    if (info.st_uid != self && info.st_uid != 0)
        return true;
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0;
}
} // namespace

std::optional<QString> refusal(const QString &folder)
{
    const uid_t self = ::geteuid();
    const QString shown = withoutTrailingSlash(folder);
    // The nearest of the folder and its parents that exists, taken where its links lead.
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    bool isFolderItself = true;
    struct stat info
    {
    };
    while (::stat(QFile::encodeName(existing).constData(), &info) != 0) {
        const QString parent = QFileInfo(existing).absolutePath();
        if (parent == existing)
            return std::nullopt; // nothing exists at all; creating it will fail and say so
        existing = parent;
        isFolderItself = false;
    }
    if (isFolderItself) {
        if (info.st_uid != self)
            return QStringLiteral("The data folder %1 belongs to %2, not to you, so Corvick won't use it.")
                .arg(shown, ownerName(info.st_uid));
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return QStringLiteral(
                       "The data folder %1 (owner %2) can be changed by other users, so Corvick won't use it.")
                .arg(shown, ownerName(info.st_uid));
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt; // gone meanwhile; creating or locking it reports that
    QString parent = isFolderItself ? QFileInfo(canonical).absolutePath() : canonical;
    for (;;) {
        if (::stat(QFile::encodeName(parent).constData(), &info) == 0 && othersCanReplaceEntries(info, self))
            return QStringLiteral("The data folder %1 is inside %2 (owner %3), which other users can change, so "
                                  "Corvick won't use it.")
                .arg(shown, parent, ownerName(info.st_uid));
        const QString up = QFileInfo(parent).absolutePath();
        if (up == parent)
            return std::nullopt;
        parent = up;
    }
}

Lock lock(const QString &folder)
{
    Lock result;
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/corvick.lock"));
    result.fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (result.fd < 0) {
        result.error = errnoText(errno);
        return result;
    }
    if (::flock(result.fd, LOCK_EX | LOCK_NB) == 0) {
        result.held = true;
        return result;
    }
    const int error = errno;
    if (error == EWOULDBLOCK)
        result.heldElsewhere = true;
    else
        result.error = errnoText(error);
    return result;
}

void unlock(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

void append(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0)
        return;
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return;
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
}

} // namespace Corvick::DataFolder
