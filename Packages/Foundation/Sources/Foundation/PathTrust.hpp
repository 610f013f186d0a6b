// Whether anyone but this user (root aside) could change what a path names: a program about to run
// as this user, or a folder about to head a child's search path.
#pragma once

#include <QString>

#include <optional>

namespace Foundation::PathTrust {

// What makes a path another user's to change, first found walking from the root.
struct Finding
{
    enum class Kind {
        link,     // a link on the way that another user owns, so they can point it elsewhere
        owned,    // a folder on the way, or the file itself, that another user owns
        writable, // a folder on the way, or the file itself, that another user may write
    };
    Kind kind = Kind::owned;
    QString where; // the link, folder or file found, as reached
    QString owner; // its owner's login name, or the number when the account has none
};

// Walks `path` from the root one part at a time, following links: each link must be this user's
// or root's, each folder reached and the end itself must be owned by this user or root and
// writable by no one else (group write counts when the group has another member). A folder on the
// way may be a shared one whose sticky bit keeps others off our entries; the end and the folder
// holding it (each time a link at the end leads elsewhere) may not, since what others put beside a
// program can run in its place. Nothing when nobody else can change it. A relative path is taken
// from the working folder; a part that does not exist ends the walk, found only when the folder
// above it is one others may write (they could make it).
[[nodiscard]] std::optional<Finding> othersCanChange(const QString &path);

} // namespace Foundation::PathTrust
