// Path standardisation and symbolic-link resolution on the raw file system.
#include "VaultKit/Paths.hpp"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VaultKit::Paths {

QString standardised(const QString &path)
{
    QString absolute = path;
    if (!QDir::isAbsolutePath(absolute))
        absolute = QDir::currentPath() + QLatin1Char('/') + absolute;
    return QDir::cleanPath(absolute);
}

QString resolved(const QString &path)
{
    const QString clean = standardised(path);
    char buffer[PATH_MAX];
    if (::realpath(QFile::encodeName(clean).constData(), buffer))
        return QFile::decodeName(buffer);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return clean;
    const QString parent = resolved(clean.left(slash));
    return (parent == QLatin1String("/") ? QString() : parent) + clean.mid(slash);
}

bool hasNoteExtension(QStringView path)
{
    const QStringView name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    const QStringView extension = name.mid(dot + 1);
    const auto isAscii = [](QChar c) { return c.unicode() < 0x80; };
    if (std::all_of(extension.begin(), extension.end(), isAscii))
        return extension.compare(QLatin1String("md"), Qt::CaseInsensitive) == 0;
    // Lower-casing beyond ASCII can change a text's length: the exact rule for the rare name.
    return extension.toString().toLower() == QLatin1String("md");
}

int readAll(const QString &path, QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    QByteArray content;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            ::close(fd);
            return code;
        }
        if (got == 0)
            break;
        content.append(chunk, got);
    }
    ::close(fd);
    bytes = std::move(content);
    return 0;
}

int entries(const QString &folder, QList<Entry> &found)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return errno;
    const int fd = ::dirfd(dir);
    QList<Entry> listed;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat status
        {
        };
        if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            listed.append(Entry{QFile::decodeName(name), status});
    }
    ::closedir(dir);
    found = std::move(listed);
    return 0;
}

bool exists(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace VaultKit::Paths
