// This user as the system knows it: its id, the folders it owns, and whether the other end of a
// local socket runs as it.
#pragma once

#include <QString>
#include <QtGlobal>

namespace Corvick::LocalUser {

// The user's numeric id as text ("1000"), for per-user names in shared folders.
[[nodiscard]] QString id();

// Whether the process at the other end of the connected local socket `descriptor` runs as this
// user; false when the system can't say.
[[nodiscard]] bool isPeer(qintptr descriptor);

enum class Folder {
    // A real folder (not a link) of this user's, now readable by it alone.
    own,
    // It could not be made or opened.
    unavailable,
    // Something else is there: another user's folder, a link, a file.
    foreign,
};
// Makes `folder` with mode 0700 unless something is there already, then judges what is there; a
// folder of this user's that others could reach is made private.
[[nodiscard]] Folder makePrivateFolder(const QString &folder);

} // namespace Corvick::LocalUser
