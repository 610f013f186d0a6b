// Path texts as the vault compares them: standardised, and with symbolic links resolved.
#pragma once

#include <QStringList>

#include <sys/stat.h>

namespace VaultKit::Paths {

// Absolute, with "." and ".." components and repeated slashes removed.
[[nodiscard]] QString standardised(const QString &path);
// Standardised, then every symbolic link resolved. A path that does not exist keeps its missing
// tail as written below the deepest part that does.
[[nodiscard]] QString resolved(const QString &path);
// Whether the last component's final extension, lower-cased, is "md" (a name that starts with
// its only dot has none).
[[nodiscard]] bool hasNoteExtension(QStringView path);

} // namespace VaultKit::Paths

namespace VaultKit::Paths {

// Reads a whole file; returns 0 and fills `bytes`, or the errno of the failure.
[[nodiscard]] int readAll(const QString &path, QByteArray &bytes);
// One entry of a folder with its own status (a link's, not its target's).
struct Entry
{
    QString name;
    struct stat status;
};
// The entries of a folder ("." and ".." left out), each one's status read relative to the open
// folder rather than by its whole path; an entry gone before its status was read is left out.
// Returns 0, or the errno of the failure.
[[nodiscard]] int entries(const QString &folder, QList<Entry> &found);
// Whether anything exists at the path, symbolic links followed.
[[nodiscard]] bool exists(const QString &path);

} // namespace VaultKit::Paths
