// The data folder: where it is, its single-instance lock, the modes of its files and its log's appends.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Corvick::DataFolder {

// The folder a store uses: the argument when given, else CORVICK_HOME when set to a non-empty
// value, else ".corvick" in the user's home folder. An empty CORVICK_HOME counts as unset: it
// would otherwise put the data in whatever the working folder happens to be. A CORVICK_HOME of "~"
// or "~/…" is taken in the user's home folder, as a shell would have expanded it.
[[nodiscard]] QString resolve(const std::optional<QString> &home, const QByteArray &corvickHomeVariable);
// The user's home folder, from the account database when HOME is unset or empty.
[[nodiscard]] QString userHome();

// Creates the folder and each missing parent with mode 0700, whatever the umask. Returns the
// system's error text on failure.
[[nodiscard]] std::optional<QString> create(const QString &folder);

// A data folder as checked: the place it leads to, or why it can't be this user's data folder.
struct Checked
{
    // Where the folder named leads, with every link on the way followed: the folder to use from
    // the check on, since a link could later be pointed elsewhere than what was checked.
    QString folder;
    // One sentence naming the folder as given and whom it belongs to; nothing when it is fine.
    std::optional<QString> refusal;
};
// Its config.json names programs run as the user, so the folder must be the user's own and no one
// else may be able to change it, as Foundation::PathTrust walks it (one rule with the programs it
// runs): no write on it by others (group write counts when the group has another member), no link
// on the way to it that another user owns, and no folder above it that another user owns or that
// others can write without the sticky bit. A folder that does not exist yet is judged by the
// parents it would get.
// A name still starting with "~" (another user's "~name") is refused rather than made a folder
// called "~name".
[[nodiscard]] Checked check(const QString &folder);

// The outcome of taking the lock: the descriptor (-1 when the file could not be opened) and, on
// failure, whether another holder refused it or the file itself failed (with the error's text).
struct Lock
{
    int fd = -1;
    bool held = false;
    bool heldElsewhere = false;
    QString error;
};
// Opens `corvick.lock` (0600, close-on-exec so child processes never inherit it) and takes an
// exclusive, non-blocking flock. flock belongs to the open file description, so two stores in one
// process exclude each other too.
[[nodiscard]] Lock lock(const QString &folder);
// Lets go of a lock `lock` took (its descriptor, when it is not -1).
void unlock(int fd);

// Appends `bytes` to the file at `path`, opened as the folder's other files are: a FIFO put in its
// place cannot block the caller, a link cannot send the bytes elsewhere, and only a regular file
// (made 0600 when missing) takes them. Whatever fails is dropped silently.
void append(const QString &path, const QByteArray &bytes);

} // namespace Corvick::DataFolder
