// Run files: created locked and private, remembered where a signal handler can reach them.
#include "CorvickCore/Process/RunFiles.hpp"

#include "CorvickCore/Process/Termination.hpp"

#include "CorvickCore/Support/Error.hpp"

#include <QDir>
#include <QFile>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvick {

namespace {

// The paths of the live run files in fixed storage: a signal handler may neither allocate nor
// lock. A slot is free (0), being filled (1), or holds a path (2).
struct LiveFile
{
    std::atomic<int> state{0};
    char path[PATH_MAX]{};
};
static_assert(std::atomic<int>::is_always_lock_free);
// Zero-filled when the program is loaded: no initializer at start touches its 64 pages.
constinit std::array<LiveFile, 64> liveFiles{};

// The slot now holding `path`, or -1 when every slot is taken (the file is then only swept at the
// next opening).
int remember(const QByteArray &path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < int(liveFiles.size()); ++i) {
        int expected = 0;
        if (!liveFiles[i].state.compare_exchange_strong(expected, 1, std::memory_order_acquire))
            continue;
        std::memcpy(liveFiles[i].path, path.constData(), size_t(path.size()) + 1);
        liveFiles[i].state.store(2, std::memory_order_release);
        return i;
    }
    return -1;
}

void forget(int slot)
{
    if (slot >= 0)
        liveFiles[size_t(slot)].state.store(0, std::memory_order_release);
}

} // namespace

RunFiles::~RunFiles()
{
    // Gone before it is forgotten: a stop signal in between then removes nothing, or nothing more.
    for (const File &file : m_files) {
        QFile::remove(file.path);
        forget(file.slot);
        ::close(file.fd);
    }
}

void RunFiles::create(const QString &path, const QByteArray &bytes)
{
    const auto failed = [&path](int error) {
        return CorvickError(
            QStringLiteral("Couldn't write %1: %2.").arg(path, QString::fromUtf8(strerrordesc_np(error))));
    };
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    int slot = -1;
    {
        // Made and remembered with no stop signal in between, or a stop would leave it behind.
        const Termination::Hold hold;
        for (;;) {
            fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
                throw failed(errno);
            // A sweep may have taken the new file for a left-over one between the open and the lock;
            // it is gone then, and made again.
            int locked = 0;
            do
                locked = ::flock(fd, LOCK_EX);
            while (locked != 0 && errno == EINTR);
            if (locked != 0) {
                const int error = errno;
                ::unlink(native.constData());
                ::close(fd);
                throw failed(error);
            }
            struct stat info
            {
            };
            if (::fstat(fd, &info) == 0 && info.st_nlink > 0)
                break;
            ::close(fd);
        }
        slot = remember(native);
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            const int error = count < 0 ? errno : EIO;
            ::unlink(native.constData());
            forget(slot);
            ::close(fd);
            throw failed(error);
        }
        written += count;
    }
    m_files.append(File{path, fd, slot});
}

void RunFiles::removeAll() noexcept
{
    for (LiveFile &file : liveFiles) {
        if (file.state.load(std::memory_order_acquire) == 2)
            ::unlink(file.path);
    }
}

void RunFiles::sweep(const QString &folder, const QStringList &patterns)
{
    const QStringList names = QDir(folder).entryList(patterns, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info
        {
        };
        // A live run holds its file's lock until the run ends; the kernel lets go of it when the
        // run's process dies, however it dies.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
}

} // namespace Corvick
