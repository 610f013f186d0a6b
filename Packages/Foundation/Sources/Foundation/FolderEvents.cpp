// Folder events over inotify.
#include "Foundation/FolderEvents.hpp"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <sys/inotify.h>
#include <unistd.h>

namespace Foundation {

namespace {
constexpr std::uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                       IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
} // namespace

FolderEvents::FolderEvents()
    : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
}

FolderEvents::~FolderEvents()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int FolderEvents::watch(const QString &path, int &error)
{
    const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), folderEvents);
    error = wd < 0 ? errno : 0;
    return wd;
}

void FolderEvents::unwatch(int watch)
{
    ::inotify_rm_watch(m_fd, watch);
}

QList<FolderEvents::Event> FolderEvents::read()
{
    QList<Event> events;
    alignas(inotify_event) char buffer[65536];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto *raw = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + raw->len);
            Event event;
            event.watch = raw->wd;
            event.overflow = raw->mask & IN_Q_OVERFLOW;
            event.ended = raw->mask & IN_IGNORED;
            event.folderGone = raw->mask & (IN_DELETE_SELF | IN_MOVE_SELF);
            event.isFolder = raw->mask & IN_ISDIR;
            event.appeared = raw->mask & (IN_CREATE | IN_MOVED_TO);
            event.movedAway = raw->mask & IN_MOVED_FROM;
            if (raw->len > 0)
                event.name = QFile::decodeName(raw->name);
            events.append(std::move(event));
        }
    }
    return events;
}

} // namespace Foundation
