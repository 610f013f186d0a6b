// The vault library's own minimal SQLite wrapper: one connection, text arguments, rows of text.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace VaultKit {

// One result row: column name to its value as text. A NULL column is absent.
using Row = QHash<QString, QString>;
using Arguments = QList<std::optional<QString>>;

class SQLite
{
public:
    // Opens (creating when missing) with a 5 s busy timeout, foreign keys on and WAL journaling.
    // Throws VaultError::sqlite.
    explicit SQLite(const QString &path);
    ~SQLite();
    SQLite(const SQLite &) = delete;
    SQLite &operator=(const SQLite &) = delete;

    // Runs one statement; every value is bound as text or NULL. Prepared statements are kept by
    // their text and reset after each run: a whole-vault pass runs the same few statements tens
    // of thousands of times.
    QList<Row> rows(const QString &sql, const Arguments &arguments = {});
    // The same statement run for its values only: each row's columns in order, a NULL as a null
    // string. Reading a whole table this way builds no map per row.
    QList<QStringList> table(const QString &sql, const Arguments &arguments = {});
    // The rowid of the last row this connection inserted.
    [[nodiscard]] qint64 lastInsertId() const;

private:
    [[noreturn]] void fail();
    sqlite3_stmt *prepared(const QString &sql);
    // The prepared statement with `arguments` bound (as text or NULL).
    sqlite3_stmt *bound(const QString &sql, const Arguments &arguments);

    sqlite3 *m_handle = nullptr;
    QHash<QString, sqlite3_stmt *> m_statements;
};

} // namespace VaultKit
