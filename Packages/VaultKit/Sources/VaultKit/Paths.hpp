// Path texts as the vault compares them: standardised, and with symbolic links resolved.
#pragma once

#include "Foundation/FileSystem.hpp"

#include <QStringList>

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

// The file system's own questions, asked of Foundation: a whole file read, a folder's entries with
// their own status, whether anything is at a path.
using Foundation::FileSystem::entries;
using Foundation::FileSystem::Entry;
using Foundation::FileSystem::exists;
using Foundation::FileSystem::readAll;

} // namespace VaultKit::Paths
