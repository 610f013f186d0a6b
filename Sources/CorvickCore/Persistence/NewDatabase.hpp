// The database a data folder starts with: built whole under a temporary name, then put in place in
// one rename, so a first start cut short at any moment leaves either no database or a finished one.
#pragma once

#include <QDateTime>
#include <QString>

namespace Corvick::NewDatabase {

// What sits at the database's path before it is opened.
enum class Found {
    // Nothing: a folder that never had a database.
    none,
    // A regular file of 0 bytes whose write-ahead log is missing or empty: no commit ever reached
    // either, so it holds nothing (an earlier build's first start cut short, or an emptied file).
    unfinished,
    // Anything SQLite is to open and judge.
    database,
    // A FIFO, a device, a folder or a socket: never opened.
    notAFile,
};
[[nodiscard]] Found look(const QString &path);

// Removes what a first start a kill cut short left half-built: temporary databases with their
// companion files, and the default files' temporaries (Defaults). Only for the holder of the
// folder's lock, which no other start can be building beside.
void sweep(const QString &folder);

// Builds a database of the current schema with the store's tables beside `path`, mode 0600, and
// renames it over `path`; the companion files of an unfinished database there go first, so they
// are never read as the new one's. Throws CorvickError (or SQLite's failure); `path` is then as
// it was.
void make(const QString &path, const QDateTime &now);

} // namespace Corvick::NewDatabase
