// The data folder's POSIX side: folder creation, the flock and file modes.
#include "CorvickCore/Persistence/DataFolder.hpp"

#include "Foundation/PrivateFiles.hpp"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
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

namespace {
// Links followed on the way to the folder; past this a loop of links is assumed.
constexpr int maxLinkHops = 40;

struct Followed
{
    QString folder;
    std::optional<QString> refusal;
};

// Where `folder` leads with every link on its way followed, one part at a time; the parts that
// don't exist yet are kept as written. Whoever owns a link can point it elsewhere at any time, so
// a link of another user's (root aside) on the way refuses the folder.
Followed follow(const QString &folder, const QString &shown, uid_t self)
{
    // ".." is taken where the links before it led, as the system takes it, not by the spelling.
    const QString absolute =
        folder.startsWith(QLatin1Char('/')) ? folder : QDir::currentPath() + QLatin1Char('/') + folder;
    QStringList pending = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString reached; // "" is the root; never a link
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            reached.truncate(std::max<qsizetype>(reached.lastIndexOf(QLatin1Char('/')), 0));
            continue;
        }
        const QString next = reached + QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(next);
        struct stat info
        {
        };
        if (::lstat(native.constData(), &info) != 0 || !S_ISLNK(info.st_mode) || ++hops > maxLinkHops) {
            // A missing part (and what follows it) is made later as written; a loop of links fails then.
            reached = next;
            if (!S_ISDIR(info.st_mode) && !pending.isEmpty())
                return {QDir::cleanPath(reached + QLatin1Char('/') + pending.join(QLatin1Char('/'))), std::nullopt};
            continue;
        }
        if (info.st_uid != self && info.st_uid != 0)
            return {{},
                    QStringLiteral("The data folder %1 goes through the link %2 (owner %3), which another user can "
                                   "point elsewhere, so Corvick won't use it.")
                        .arg(shown, next, ownerName(info.st_uid))};
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(native.constData(), target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size())
            return {QDir::cleanPath(next + QLatin1Char('/') + pending.join(QLatin1Char('/'))), std::nullopt};
        target.truncate(length);
        const QStringList parts = QFile::decodeName(target).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (target.startsWith('/'))
            reached.clear();
        pending = parts + pending;
    }
    return {reached.isEmpty() ? QStringLiteral("/") : reached, std::nullopt};
}
} // namespace

Checked check(const QString &folder)
{
    const uid_t self = ::geteuid();
    const QString shown = withoutTrailingSlash(folder);
    if (shown.startsWith(u'~'))
        return {{},
                QStringLiteral("The data folder %1 starts with \"~\", which Corvick takes only as your own home "
                               "folder (\"~/\"), so it won't use it; give the whole path.")
                    .arg(shown)};
    Followed followed = follow(folder, shown, self);
    if (followed.refusal)
        return {{}, followed.refusal};
    const auto refused = [](QString sentence) { return Checked{{}, std::move(sentence)}; };
    // The nearest of the folder and its parents that exists. No link is left on the way, and none
    // can be put there: that would take changing a folder that the checks below find is not
    // another user's to change.
    QString existing = followed.folder;
    bool isFolderItself = true;
    struct stat info
    {
    };
    while (::stat(QFile::encodeName(existing).constData(), &info) != 0) {
        const QString parent = QFileInfo(existing).absolutePath();
        if (parent == existing)
            return {followed.folder, std::nullopt}; // nothing exists at all; creating it will fail and say so
        existing = parent;
        isFolderItself = false;
    }
    if (isFolderItself) {
        if (info.st_uid != self)
            return refused(QStringLiteral("The data folder %1 belongs to %2, not to you, so Corvick won't use it.")
                               .arg(shown, ownerName(info.st_uid)));
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return refused(
                QStringLiteral("The data folder %1 (owner %2) can be changed by other users, so Corvick won't use it.")
                    .arg(shown, ownerName(info.st_uid)));
    }
    QString parent = isFolderItself ? QFileInfo(existing).absolutePath() : existing;
    for (;;) {
        if (::stat(QFile::encodeName(parent).constData(), &info) == 0 && othersCanReplaceEntries(info, self))
            return refused(QStringLiteral("The data folder %1 is inside %2 (owner %3), which other users can "
                                          "change, so Corvick won't use it.")
                               .arg(shown, parent, ownerName(info.st_uid)));
        const QString up = QFileInfo(parent).absolutePath();
        if (up == parent)
            return {followed.folder, std::nullopt};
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
