// Path texts as the vault compares them: standardised, and with symbolic links resolved.
#pragma once

#include <QStringList>

namespace VaultKit::Paths {

// Absolute, with "." and ".." components and repeated slashes removed.
[[nodiscard]] QString standardised(const QString &path);
// Standardised, then every symbolic link resolved. A path that does not exist keeps its missing
// tail as written below the deepest part that does.
[[nodiscard]] QString resolved(const QString &path);
// The last component's final extension, lower-cased ("" when there is none).
[[nodiscard]] QString extensionLower(const QString &path);

} // namespace VaultKit::Paths

namespace VaultKit::Paths {

// Reads a whole file; returns 0 and fills `bytes`, or the errno of the failure.
[[nodiscard]] int readAll(const QString &path, QByteArray &bytes);
// The entry names of a folder ("." and ".." left out); returns 0, or the errno of the failure.
[[nodiscard]] int entries(const QString &folder, QStringList &names);
// Whether anything exists at the path, symbolic links followed.
[[nodiscard]] bool exists(const QString &path);

} // namespace VaultKit::Paths
