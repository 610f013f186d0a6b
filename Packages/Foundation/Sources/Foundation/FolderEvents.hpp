// Changes in watched folders as the kernel reports them, read without blocking.
#pragma once

#include <QList>
#include <QString>

namespace Foundation {

class FolderEvents
{
public:
    struct Event
    {
        // The watch it concerns (as `watch` returned it); -1 for a lost-events notice.
        int watch = -1;
        // The entry's name inside the watched folder; empty for the folder itself.
        QString name;
        // Events were lost: whatever is watched may have changed unseen.
        bool overflow = false;
        // The watch ended (its folder went, or `unwatch`).
        bool ended = false;
        // The watched folder itself was deleted or moved.
        bool folderGone = false;
        // The entry is a folder.
        bool isFolder = false;
        // The entry was made or moved in; moved out.
        bool appeared = false;
        bool movedAway = false;
    };

    // Opens the kernel's event queue; `isValid` says whether it could.
    FolderEvents();
    ~FolderEvents();
    FolderEvents(const FolderEvents &) = delete;
    FolderEvents &operator=(const FolderEvents &) = delete;

    [[nodiscard]] bool isValid() const { return m_fd >= 0; }
    // What a socket notifier watches for "events are ready".
    [[nodiscard]] int descriptor() const { return m_fd; }

    // Watches the folder at `path` (never through a link): its entries made, deleted, moved,
    // written and closed or changed in their attributes, and the folder itself deleted or moved.
    // The watch's number, or -1 with the errno in `error` (ENOSPC: the system's watch limit).
    [[nodiscard]] int watch(const QString &path, int &error);
    void unwatch(int watch);

    // Every event ready now; empty when none is.
    [[nodiscard]] QList<Event> read();

private:
    int m_fd = -1;
};

} // namespace Foundation
