// Whether anyone but this user (root aside) could change what a path names: a program about to run
// as this user, a folder about to head a child's search path, or the data folder.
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
    QString where;       // the link, folder or file found, as reached
    QString owner;       // its owner's login name, or the number when the account has none
    bool itself = false; // `where` is what the path leads to, not a link or folder on the way
};

// What the path names, which decides whether the folder holding it may be a shared one.
enum class End {
    // A program, or a file or folder a program reads as one: what others put beside it can run in
    // its place (its interpreter, a module it imports), so the folder holding it may not be shared.
    program,
    // A folder of this user's own (not root's either): what others put beside it changes nothing
    // in it, so it may sit in a shared folder whose sticky bit keeps others off its entry.
    folder,
};

// What a walk found.
struct Walk
{
    // Where the path leads with every link on the way followed, the parts that don't exist yet as
    // written; empty when something was found.
    QString leadsTo;
    std::optional<Finding> finding;
};

// Walks `path` from the root one part at a time, following links: each link must be this user's
// or root's, each folder reached and the end itself must be owned by this user or root and
// writable by no one else (group write counts when the group has another member, listed in it or
// having it as their own). A folder on the way may be a shared one whose sticky bit keeps others
// off our entries; the end may not, nor (for a program) the folder holding it. A relative path is
// taken from the working folder; a part that does not exist ends the walk, found only when the
// folder above it is one others may write (they could make it).
[[nodiscard]] Walk walk(const QString &path, End end);

// The walk of a program: what makes it another user's to change, nothing when nobody else can.
[[nodiscard]] std::optional<Finding> othersCanChange(const QString &path);

} // namespace Foundation::PathTrust
