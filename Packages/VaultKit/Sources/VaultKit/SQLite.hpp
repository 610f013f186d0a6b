// The notes index's statements over the program's SQLite connection (Foundation's, opened
// serialized with a 5 s busy time-out): text arguments, rows of text by column name, statements
// prepared once and kept for the connection's life (a writer holds its statement across a pass).
#pragma once

#include "Foundation/SQLite.hpp"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <functional>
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
    // Throws VaultError::sqlite, marked when the file is no database or a malformed one.
    explicit SQLite(const QString &path);
    ~SQLite();
    SQLite(const SQLite &) = delete;
    SQLite &operator=(const SQLite &) = delete;

    // Runs one statement; every value is bound as text or NULL. Prepared statements are kept by
    // their text and reset after each run: a whole-vault pass runs the same few statements tens
    // of thousands of times.
    QList<Row> rows(const QString &sql, const Arguments &arguments = {});
    // One row of a statement as `each` hands it over, read in place: valid only during the call.
    class Columns
    {
    public:
        [[nodiscard]] int count() const;
        [[nodiscard]] bool isNull(int column) const;
        // The value as text, a NULL as a null string.
        [[nodiscard]] QString text(int column) const;
        // The value's UTF-8 bytes, without a copy (empty for a NULL).
        [[nodiscard]] QByteArrayView bytes(int column) const;

    private:
        friend class SQLite;
        explicit Columns(sqlite3_stmt *statement)
            : m_statement(statement)
        {
        }
        sqlite3_stmt *m_statement;
    };
    // The same statement run for its values, each row handed to `row` as it is stepped to: reading
    // a whole table this way builds only the texts the caller asks for.
    void each(const QString &sql, const Arguments &arguments, const std::function<void(const Columns &)> &row);
    // The rowid of the last row this connection inserted.
    [[nodiscard]] qint64 lastInsertId() const;

    // One statement prepared once and run many times for its effect, each value bound as it is
    // given: text (a missing one as NULL) or a whole number. A pass writes tens of thousands of
    // rows through a handful of these, with no text conversion or lookup of the statement per row.
    class Writer
    {
    public:
        Writer &text(const QString &value);
        Writer &text(const std::optional<QString> &value);
        Writer &integer(qint64 value);
        // Steps the statement to its end, then resets and unbinds it. Throws VaultError::sqlite.
        void run();

    private:
        friend class SQLite;
        Writer(SQLite &db, sqlite3_stmt *statement)
            : m_db(&db)
            , m_statement(statement)
        {
        }
        void check(int status);

        SQLite *m_db;
        sqlite3_stmt *m_statement;
        int m_next = 1;
        // The bound texts, kept until the statement has run so SQLite need not copy them.
        QVarLengthArray<QByteArray, 10> m_texts;
    };
    Writer writer(const QString &sql);

    // While one lives, the connection's page cache is SQLite's small default instead of the large
    // one queries read through.
    class SmallCache
    {
    public:
        explicit SmallCache(SQLite &db);
        ~SmallCache();
        SmallCache(const SmallCache &) = delete;
        SmallCache &operator=(const SmallCache &) = delete;

    private:
        SQLite &m_db;
    };

private:
    [[noreturn]] void fail();
    void finalizeStatements() noexcept;
    sqlite3_stmt *prepared(const QString &sql);
    // The prepared statement with `arguments` bound (as text or NULL).
    sqlite3_stmt *bound(const QString &sql, const Arguments &arguments);

    Foundation::SQLite m_connection;
    sqlite3 *m_handle;
    QHash<QString, sqlite3_stmt *> m_statements;
};

} // namespace VaultKit
