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

QStringList partsOf(const QString &path)
{
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts;
}

} // namespace

Walk walk(const QString &path, End end)
{
    const uid_t self = ::geteuid();
    const QString absolute = path.startsWith(QLatin1Char('/')) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    QStringList pending = partsOf(absolute);
    QString reached; // "" is the root
    struct stat info
    {
    };
    // The folder holding the end, judged again as the end's neighbour: for a program it may not be
    // a shared one, since whatever is put beside a program can be run in its place.
    const auto holder = [&](const QString &folder) -> std::optional<Finding> {
        struct stat held
        {
        };
        const QString shown = folder.isEmpty() ? QStringLiteral("/") : folder;
        if (::stat(QFile::encodeName(shown).constData(), &held) != 0)
            return std::nullopt;
        return judge(shown, held, self, end == End::folder);
    };
    // `from` and the parts not walked yet, as written.
    const auto leading = [&](const QString &from) {
        return QDir::cleanPath(from + QLatin1Char('/') + pending.join(QLatin1Char('/')));
    };
    const auto found = [](std::optional<Finding> finding) { return Walk{{}, std::move(finding)}; };
    if (::stat("/", &info) == 0) {
        if (auto finding = judge(QStringLiteral("/"), info, self, true))
            return found(finding);
    }
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("..")) {
            reached.truncate(std::max<qsizetype>(reached.lastIndexOf(QLatin1Char('/')), 0));
            continue;
        }
        const QString next = reached + QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(next);
        const bool last = pending.isEmpty();
        // What is not there yet can be put there by whoever may write the folder above it.
        const bool missing = ::lstat(native.constData(), &info) != 0;
        if (last || missing) {
            if (auto finding = holder(reached))
                return found(finding);
        }
        if (missing)
            return {leading(next), std::nullopt};
        if (!S_ISLNK(info.st_mode)) {
            std::optional<Finding> finding = judge(next, info, self, !last);
            // Root's folder is nobody else's to change, but it isn't this user's own to keep things in.
            if (!finding && last && end == End::folder && info.st_uid != self)
                finding = Finding{Finding::Kind::owned, next, ownerName(info.st_uid)};
            if (finding) {
                finding->itself = last;
                return found(finding);
            }
            reached = next;
            continue;
        }
        // Whoever owns a link can point it elsewhere at any time; its mode says nothing.
        if (info.st_uid != self && info.st_uid != 0)
            return found(Finding{Finding::Kind::link, next, ownerName(info.st_uid)});
        // A loop of links, or one that can't be read, fails whatever opens the path; nothing to find.
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length =
            ++hops > maxLinkHops ? -1 : ::readlink(native.constData(), target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size())
            return {leading(next), std::nullopt};
        target.truncate(length);
        if (target.startsWith('/'))
            reached.clear();
        pending = partsOf(QFile::decodeName(target)) + pending;
    }
    return {reached.isEmpty() ? QStringLiteral("/") : reached, std::nullopt};
}

std::optional<Finding> othersCanChange(const QString &path)
{
    return walk(path, End::program).finding;
}

} // namespace Foundation::PathTrust
