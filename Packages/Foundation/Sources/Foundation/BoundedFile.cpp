// Non-blocking open, type and size checks on the descriptor, then a bounded read loop.
#include "Foundation/BoundedFile.hpp"

#include "Foundation/Error.hpp"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Foundation::BoundedFile {

namespace {
[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw Failure(QStringLiteral("Couldn't read %1: %2").arg(path, reason));
}

[[noreturn]] void failErrno(const QString &path, int error)
{
    fail(path, QString::fromLocal8Bit(std::strerror(error)));
}

// The bound in the largest unit that shows it whole.
QString sizeText(qint64 bytes)
{
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = 1024 * kib;
    if (bytes >= mib && bytes % mib == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mib);
    if (bytes >= kib && bytes % kib == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kib);
    return QStringLiteral("%1 bytes").arg(bytes);
}

[[noreturn]] void tooLarge(const QString &path, qint64 maxBytes)
{
    throw TooLarge(QStringLiteral("Couldn't read %1: the file is larger than %2").arg(path, sizeText(maxBytes)));
}
} // namespace

QByteArray read(const QString &path, qint64 maxBytes, Links links)
{
    // O_NONBLOCK keeps a FIFO from hanging the open; a regular file ignores it when read.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        const int error = errno;
        // O_NOFOLLOW's own word for a link is about loops, which would mislead.
        if (error == ELOOP && links == Links::refuse)
            fail(path, QStringLiteral("it is a symbolic link, which is not followed here"));
        failErrno(path, error);
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        failErrno(path, errno);
    if (!S_ISREG(info.st_mode))
        fail(path, QStringLiteral("not a regular file"));
    if (info.st_size > maxBytes)
        tooLarge(path, maxBytes);
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failErrno(path, errno);
        }
        if (n == 0)
            break;
        // A file that grows while it is read is still held to the bound.
        if (bytes.size() + n > maxBytes)
            tooLarge(path, maxBytes);
        bytes.append(buffer, n);
    }
    return bytes;
}

} // namespace Foundation::BoundedFile
