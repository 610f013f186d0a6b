// The window's settings file (QSettings' native file): the owner's alone, whatever the umask.
#pragma once

#include <QString>

namespace Corvick::SettingsFile {

// Before the first QSettings write: the file's folder (and any missing parent) 0700, the file
// itself created empty with 0600 when missing, and an existing one narrowed to 0600. QSettings
// rewrites the file through QSaveFile, which keeps the mode of the file it replaces. Links are
// never followed; a folder that cannot be made is left to QSettings to report.
void secure(const QString &path);

} // namespace Corvick::SettingsFile
