// Whole-file reads and atomic 0600 rewrites of the data folder's JSON files.
#pragma once

#include <QByteArray>
#include <QString>

namespace Corvick::AtomicFile {

// The whole content of `path`; throws CorvickError with the path and the system's reason.
[[nodiscard]] QByteArray read(const QString &path);

// Replaces `path` with `bytes` so that readers see either the old or the new file, never a mix.
// The temporary file is created O_EXCL with mode 0600 in the same folder (QSaveFile would make it
// 0666 & ~umask and follow a symlink at `path`), synced, renamed over `path`, and the folder synced.
// A symlink at `path` is replaced, not followed. Throws CorvickError; on failure `path` is
// untouched and the temporary file removed.
void write(const QString &path, const QByteArray &bytes);

} // namespace Corvick::AtomicFile
