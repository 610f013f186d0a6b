// The data folder: where it is, its single-instance lock and the modes of its files.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Corvick::DataFolder {

// The folder a store uses: the argument when given, else CORVICK_HOME when set to a non-empty
// value, else ".corvick" in the user's home folder. An empty CORVICK_HOME counts as unset: it
// would otherwise put the data in whatever the working folder happens to be.
[[nodiscard]] QString resolve(const std::optional<QString> &home, const QByteArray &corvickHomeVariable);
// The user's home folder, from the account database when HOME is unset or empty.
[[nodiscard]] QString userHome();

// Creates the folder (mode 0700, parents as needed). Returns the system's error text on failure.
[[nodiscard]] std::optional<QString> create(const QString &folder);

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

} // namespace Corvick::DataFolder
