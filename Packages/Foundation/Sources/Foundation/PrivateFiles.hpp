// Keeping a database and its companion files readable by the owner only, without following links.
#pragma once

#include <QString>
#include <QStringList>

namespace Foundation::PrivateFiles {

// Creates `path` empty with mode 0600 unless something exists there (never follows a link).
void precreate(const QString &path);

// Sets mode 0600 on each of the database file and its "-wal", "-shm" and "-journal" companions that
// is a regular file. A link, a folder or anything else at those paths is left untouched. Run it
// before SQLite opens the file: SQLite gives a new companion the database's own mode.
void secureDatabase(const QString &databasePath);

// Sets mode 0700 on `folder` when it is a folder (not a link to one).
void secureFolder(const QString &folder);

// Sets mode 0600 on `path` when it is a regular file (not a link to one).
void secureFile(const QString &path);

// Makes `folder` and any missing parents, each one it creates with mode 0700 whatever the umask;
// folders that exist are left as they are. Whether `folder` is a folder afterwards.
bool makeFolder(const QString &folder);

// For a database that cannot be written: each of the four files that exists and is not writable,
// as "<path>: <system reason>". Empty when every one is writable.
[[nodiscard]] QStringList unwritable(const QString &databasePath);

} // namespace Foundation::PrivateFiles
