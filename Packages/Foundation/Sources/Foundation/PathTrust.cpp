// The walk from the root with lstat, the owners and modes of what it passes.
#include "Foundation/PathTrust.hpp"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Foundation::PathTrust {

namespace {

// Links followed before a loop of them is assumed.
constexpr int maxLinkHops = 40;

QString ownerName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// Whether a user other than `self` and root belongs to the group: listed in it, or having it as
// their own group.
bool groupHasOthers(gid_t gid, uid_t self)
{
    std::vector<char> buffer(65536);
    group entry{};
    group *found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return true; // a group nobody can name is nobody's to vouch for
    const QString selfName = ownerName(self);
    for (char **member = found->gr_mem; member && *member; ++member) {
        const QString name = QString::fromLocal8Bit(*member);
        if (name != selfName && name != QLatin1String("root"))
            return true;
    }
    // The account list is walked by one thread at a time: its cursor is the process's.
    static std::mutex walking;
    const std::lock_guard lock(walking);
    bool others = false;
    ::setpwent();
    while (const passwd *account = ::getpwent()) {
        if (account->pw_gid == gid && account->pw_uid != self && account->pw_uid != 0) {
            others = true;
            break;
        }
    }
    ::endpwent();
    return others;
}

// `sticky` lets a folder others may write pass when its sticky bit keeps them from our entries.
std::optional<Finding> judge(const QString &where, const struct stat &info, uid_t self, bool sticky)
{
    if (info.st_uid != self && info.st_uid != 0)
        return Finding{Finding::Kind::owned, where, ownerName(info.st_uid)};
    if (sticky && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0)
        return std::nullopt;
    if ((info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && groupHasOthers(info.st_gid, self)))
        return Finding{Finding::Kind::writable, where, ownerName(info.st_uid)};
    return std::nullopt;
}

} // namespace

std::optional<Finding> othersCanChange(const QString &path)
{
    const uid_t self = ::geteuid();
    const QString absolute = path.startsWith(QLatin1Char('/')) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    QStringList pending = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString reached; // "" is the root
    struct stat info
    {
    };
    // Folders on the way may be shared ones whose sticky bit keeps others to their own entries;
    // the end, and the folder that holds it, may not: whatever is put beside a program can be run
    // in its place (its interpreter, a module it imports).
    const auto holder = [&](const QString &folder) -> std::optional<Finding> {
        struct stat held
        {
        };
        const QString shown = folder.isEmpty() ? QStringLiteral("/") : folder;
        if (::stat(QFile::encodeName(shown).constData(), &held) != 0)
            return std::nullopt;
        return judge(shown, held, self, false);
    };
    if (::stat("/", &info) == 0) {
        if (auto found = judge(QStringLiteral("/"), info, self, true))
            return found;
    }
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
        const bool last = pending.isEmpty();
        if (last) {
            if (auto found = holder(reached))
                return found;
        }
        // What is not there yet can be put there by whoever may write the folder above it.
        if (::lstat(native.constData(), &info) != 0)
            return holder(reached);
        if (!S_ISLNK(info.st_mode)) {
            if (auto found = judge(next, info, self, !last))
                return found;
            reached = next;
            continue;
        }
        // Whoever owns a link can point it elsewhere at any time; its mode says nothing.
        if (info.st_uid != self && info.st_uid != 0)
            return Finding{Finding::Kind::link, next, ownerName(info.st_uid)};
        if (++hops > maxLinkHops)
            return std::nullopt;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(native.constData(), target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size())
            return std::nullopt;
        target.truncate(length);
        if (target.startsWith('/'))
            reached.clear();
        pending = QFile::decodeName(target).split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    return std::nullopt;
}

} // namespace Foundation::PathTrust
