// The data folder's POSIX side: folder creation, the flock and file modes.
#include "CorvickCore/Persistence/DataFolder.hpp"

#include "Foundation/PathTrust.hpp"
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
    if (!corvickHomeVariable.isEmpty()) {
        QString named = QString::fromLocal8Bit(corvickHomeVariable);
        // A "~" that no shell expanded (quoted, or set where no shell runs) means the home folder,
        // as it would have from a shell; it never names a folder called "~".
        if (named == u"~" || named.startsWith(QLatin1String("~/")))
            named = userHome() + named.sliced(1);
        return withoutTrailingSlash(named);
    }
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

Checked check(const QString &folder)
{
    using Foundation::PathTrust::Finding;
    const QString shown = withoutTrailingSlash(folder);
    if (shown.startsWith(u'~'))
        return {{},
                QStringLiteral("The data folder %1 starts with \"~\", which Corvick takes only as your own home "
                               "folder (\"~/\"), so it won't use it; give the whole path.")
                    .arg(shown)};
    const auto refused = [](QString sentence) { return Checked{{}, std::move(sentence)}; };
    // A folder that does not exist yet is judged by the parents it would get. No link is left on
    // the way, and none can be put there: that would take changing a folder that the walk found is
    // not another user's to change.
    const Foundation::PathTrust::Walk walked = Foundation::PathTrust::walk(folder, Foundation::PathTrust::End::folder);
    if (const std::optional<Finding> &found = walked.finding) {
        if (found->kind == Finding::Kind::link)
            return refused(QStringLiteral("The data folder %1 goes through the link %2 (owner %3), which another "
                                          "user can point elsewhere, so Corvick won't use it.")
                               .arg(shown, found->where, found->owner));
        if (!found->itself)
            return refused(QStringLiteral("The data folder %1 is inside %2 (owner %3), which other users can "
                                          "change, so Corvick won't use it.")
                               .arg(shown, found->where, found->owner));
        if (found->kind == Finding::Kind::owned)
            return refused(QStringLiteral("The data folder %1 belongs to %2, not to you, so Corvick won't use it.")
                               .arg(shown, found->owner));
        return refused(
            QStringLiteral("The data folder %1 (owner %2) can be changed by other users, so Corvick won't use it.")
                .arg(shown, found->owner));
    }
    return {walked.leadsTo, std::nullopt};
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
