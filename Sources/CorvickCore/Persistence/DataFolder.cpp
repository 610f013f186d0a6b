// The data folder's POSIX side: folder creation, the flock and file modes.
#include "CorvickCore/Persistence/DataFolder.hpp"

#include <QDir>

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
    if (!QDir().mkpath(parent))
        return QStringLiteral("can't create ") + parent;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errnoText(errno);
    return std::nullopt;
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

} // namespace Corvick::DataFolder
