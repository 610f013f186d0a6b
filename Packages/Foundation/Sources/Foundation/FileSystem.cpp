// The file-system questions, over POSIX calls.
#include "Foundation/FileSystem.hpp"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Foundation::FileSystem {

namespace {

namespace fs = std::filesystem;

// Symbolic links followed on the way; past this a loop of links is assumed.
constexpr int maxLinkHops = 40;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::string withoutTrailingSlash(std::string text)
{
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string normal(const std::string &path)
{
    return withoutTrailingSlash(fs::path(path).lexically_normal().string());
}

std::string resolve(const std::string &path, int hops)
{
    std::string current = normal(path);
    std::vector<std::string> missing;
    while (current != "/" && !current.empty()) {
        struct stat info
        {
        };
        if (::lstat(current.c_str(), &info) == 0) {
            // A dangling link names where the folder would be made: follow it by hand, since
            // realpath gives up on it.
            struct stat target
            {
            };
            if (S_ISLNK(info.st_mode) && ::stat(current.c_str(), &target) != 0 && hops < maxLinkHops) {
                std::vector<char> buffer(PATH_MAX + 1);
                const ssize_t length = ::readlink(current.c_str(), buffer.data(), PATH_MAX);
                if (length > 0) {
                    fs::path next(std::string(buffer.data(), size_t(length)));
                    if (next.is_relative())
                        next = fs::path(current).parent_path() / next;
                    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
                        next /= *it;
                    return resolve(next.string(), hops + 1);
                }
            }
            break;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            break;
        const fs::path here(current);
        missing.push_back(here.filename().string());
        current = here.parent_path().string();
    }
    std::string base = current.empty() ? std::string("/") : current;
    if (char *real = ::realpath(base.c_str(), nullptr)) {
        base = real;
        std::free(real);
    }
    fs::path result(base);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        result /= *it;
    return normal(result.string());
}

Status statusOf(const struct stat &info)
{
    Status status;
    if (S_ISREG(info.st_mode))
        status.kind = Status::Kind::file;
    else if (S_ISDIR(info.st_mode))
        status.kind = Status::Kind::folder;
    else if (S_ISLNK(info.st_mode))
        status.kind = Status::Kind::link;
    status.size = qint64(info.st_size);
    status.modifiedSeconds = qint64(info.st_mtim.tv_sec);
    status.modifiedNanoseconds = qint64(info.st_mtim.tv_nsec);
    status.mode = uint(info.st_mode & 07777);
    return status;
}

} // namespace

Listing list(const QString &folder)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        const int error = errno;
        if (error == ENOENT)
            return {Listing::Kind::missing, {}, {}};
        return {Listing::Kind::failed, {}, systemText(error)};
    }
    Listing listing;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            listing.names.append(QFile::decodeName(entry->d_name));
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        return {Listing::Kind::failed, {}, systemText(error)};
    return listing;
}

Readable probeRead(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT ? Readable::missing : Readable::denied;
    Readable result = Readable::denied;
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char byte = 0;
        ssize_t n = -1;
        do {
            n = ::read(fd, &byte, 1);
        } while (n < 0 && errno == EINTR);
        result = n < 0 ? Readable::denied : Readable::ready;
    }
    ::close(fd);
    return result;
}

QString resolvedPath(const QString &path)
{
    return QFile::decodeName(QByteArray::fromStdString(resolve(QFile::encodeName(path).toStdString(), 0)));
}

bool isExecutableFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    // access() alone lets folders through, and for root any one x bit passes.
    return ::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(native.constData(), X_OK) == 0;
}

std::optional<Identity> regularFile(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return Identity{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                    qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

int status(const QString &path, Status &status, Links links)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    if ((links == Links::follow ? ::stat(native.constData(), &info) : ::lstat(native.constData(), &info)) != 0)
        return errno;
    status = statusOf(info);
    return 0;
}

bool exists(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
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
        struct stat info
        {
        };
        if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            listed.append(Entry{QFile::decodeName(name), statusOf(info)});
    }
    ::closedir(dir);
    found = std::move(listed);
    return 0;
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

bool removeRegularFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::unlink(native.constData()) == 0;
}

TemporaryFile::TemporaryFile(const QString &folder, const QString &name, uint mode)
    : m_folder(folder)
{
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        m_path = folder + QStringLiteral("/.") + name + QStringLiteral(".") + QString::number(random(), 36) +
                 QStringLiteral(".tmp");
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      S_IRUSR | S_IWUSR);
        if (m_fd >= 0) {
            if (::fchmod(m_fd, mode & 07777) != 0) {
                m_error = errno;
                ::close(m_fd);
                m_fd = -1;
                ::unlink(QFile::encodeName(m_path).constData());
                m_path.clear();
            }
            return;
        }
        if (errno != EEXIST)
            break;
    }
    m_error = errno;
    m_path.clear();
}

TemporaryFile::~TemporaryFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_placed && !m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
}

int TemporaryFile::write(const QByteArray &bytes)
{
    if (m_fd < 0)
        return m_error ? m_error : EBADF;
    qsizetype written = 0;
    int error = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        written += n;
    }
    if (error == 0 && ::fsync(m_fd) != 0)
        error = errno;
    ::close(m_fd);
    m_fd = -1;
    return error;
}

int TemporaryFile::replace(const QString &target)
{
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) != 0)
        return errno;
    m_placed = true;
    const int folder = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return 0;
}

} // namespace Foundation::FileSystem
