// Writing the other applications' databases a benchmark reads, straight through the SQLite C API:
// generation runs in one transaction without syncing, and any failure ends the program.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sqlite3.h>

namespace CorvickBench {

inline void exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK)
        qFatal("generation failed: %s", error);
}

inline sqlite3_stmt *prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        qFatal("prepare failed: %s", sqlite3_errmsg(db));
    return statement;
}

// Runs an insert and makes the statement ready for the next row.
inline void step(sqlite3_stmt *statement)
{
    sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

inline void bindText(sqlite3_stmt *statement, int position, const QByteArray &utf8)
{
    sqlite3_bind_text(statement, position, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Creates the database at `path` (and its folder) with a transaction open; the caller commits.
inline sqlite3 *create(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    exec(db, "PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY; BEGIN");
    return db;
}

// The floors' side: a database opened the way the readers open it.
inline sqlite3 *openReadOnly(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db, 3000);
    return db;
}

// Reads every column of every row the way a reader must look at them, keeping nothing; the integer
// columns are also handed to `ints` (column, value). Leaves the statement ready to run again.
template <typename Ints> void readRows(sqlite3_stmt *statement, qint64 &sink, Ints &&ints)
{
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int count = sqlite3_column_count(statement);
        for (int column = 0; column < count; ++column) {
            switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER:
                sink += sqlite3_column_int64(statement, column);
                ints(column, sqlite3_column_int64(statement, column));
                break;
            case SQLITE_FLOAT:
                sink += qint64(sqlite3_column_double(statement, column));
                break;
            case SQLITE_TEXT:
                sink += sqlite3_column_text(statement, column)[0];
                break;
            case SQLITE_BLOB:
                sink += sqlite3_column_bytes(statement, column);
                break;
            default:
                break;
            }
        }
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}
inline void readRows(sqlite3_stmt *statement, qint64 &sink)
{
    readRows(statement, sink, [](int, qint64) {});
}

} // namespace CorvickBench
