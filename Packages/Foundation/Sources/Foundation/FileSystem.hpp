// The questions the program asks of the file system that Qt's classes answer too coarsely: why a
// folder can't be listed, whether a file can be read without blocking, where a path leads through
// links that dangle, and which file sits at a path now.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Foundation::FileSystem {

// A folder's names (without "." and ".."), or why there are none.
struct Listing
{
    enum class Kind { entries, missing, failed };
    Kind kind = Kind::entries;
    QStringList names;
    // The system's reason when listing failed ("Permission denied", "Not a directory").
    QString reason;
};

// Lists `folder`. `missing` when nothing is there; `failed` when it cannot be opened or read
// to the end.
[[nodiscard]] Listing list(const QString &folder);

enum class Readable { ready, missing, denied };

// Whether the file at `path` can be read: opened without blocking (a FIFO put there cannot hang
// the caller), a regular file, and its first byte read (an empty file is ready too).
[[nodiscard]] Readable probeRead(const QString &path);

// The absolute path `path` leads to with every link resolved, including a link that names a place
// not made yet and the missing folders below it (a loop of links is given up after 40 hops).
[[nodiscard]] QString resolvedPath(const QString &path);

// Whether `path` is a regular file (links followed) that this user may run.
[[nodiscard]] bool isExecutableFile(const QString &path);

// Which file a path names now: a file replaced, grown or touched has another identity.
struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    friend bool operator==(const Identity &, const Identity &) = default;
};

// The identity of the regular file at `path` (links followed); none when there is no regular file.
[[nodiscard]] std::optional<Identity> regularFile(const QString &path);

// What sits at a path.
struct Status
{
    enum class Kind { file, folder, link, other };
    Kind kind = Kind::other;
    qint64 size = 0;
    // The modification time: whole seconds since 1970 and the nanoseconds past them.
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    // The permission bits (07777).
    uint mode = 0;
};
enum class Links { follow, refuse };
// Fills `status` for `path`, following a link there or not; 0, or the errno of the failure.
[[nodiscard]] int status(const QString &path, Status &status, Links links = Links::follow);
// Whether anything exists at the path, links followed.
[[nodiscard]] bool exists(const QString &path);

// One entry of a folder with its own status (a link's, not its target's).
struct Entry
{
    QString name;
    Status status;
};
// The entries of a folder ("." and ".." left out), each one's status read relative to the open
// folder rather than by its whole path; an entry gone before its status was read is left out.
// Returns 0, or the errno of the failure.
[[nodiscard]] int entries(const QString &folder, QList<Entry> &found);

// Reads a whole file (links followed, no bound); returns 0 and fills `bytes`, or the errno of the
// failure.
[[nodiscard]] int readAll(const QString &path, QByteArray &bytes);

// Removes the regular file at `path`; a link, a folder or anything else there is left alone.
// Whether it was removed.
bool removeRegularFile(const QString &path);

// A new file written beside another and then put in its place, so the other is never seen
// half-written. Removed when it goes unless it replaced its target.
class TemporaryFile
{
public:
    // Makes ".<name>.<random>.tmp" in `folder`, never through a link, with `mode` (07777 bits);
    // `error()` says whether that failed.
    TemporaryFile(const QString &folder, const QString &name, uint mode);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // 0, or the errno of making the file.
    [[nodiscard]] int error() const { return m_error; }
    [[nodiscard]] const QString &path() const { return m_path; }
    // Writes `bytes` whole, syncs them and closes the file; 0, or the errno of the failure.
    [[nodiscard]] int write(const QByteArray &bytes);
    // Renames the file over `target` (a link there is replaced, never followed) and syncs the
    // folder; 0, or the errno of the rename.
    [[nodiscard]] int replace(const QString &target);

private:
    QString m_folder;
    QString m_path;
    int m_fd = -1;
    int m_error = 0;
    bool m_placed = false;
};

} // namespace Foundation::FileSystem
