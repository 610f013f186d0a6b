// The window's settings file (QSettings' native file): the owner's alone, whatever the umask.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Corvick::SettingsFile {

// The files in the user's own configuration folder that QSettings() reads for this application,
// worked out without making one: the application's file ("<config>/<organization>/<application>.conf"),
// then the organization's ("<config>/<organization>.conf").
[[nodiscard]] QStringList userFiles();

// The first of `files` that exists but is no regular file of a bounded size, as its sentence
// ("Couldn't read <path>: not a regular file"); nothing when all can be read. QSettings reads its
// files whole while it is made, and a FIFO would hold it there for good.
[[nodiscard]] std::optional<QString> unreadable(const QStringList &files);

// Before the first QSettings write: the file's folder (and any missing parent) 0700, the file
// itself created empty with 0600 when missing, and an existing one narrowed to 0600. QSettings
// rewrites the file through QSaveFile, which keeps the mode of the file it replaces. Links are
// never followed; a folder that cannot be made is left to QSettings to report.
void secure(const QString &path);

} // namespace Corvick::SettingsFile
