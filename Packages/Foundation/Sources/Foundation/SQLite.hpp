// The one thin wrapper through which the program runs SQL: a connection, the cell value it returns
// and the bound argument. Every value is bound; SQL text holds only constants. The notes index
// (VaultKit) runs its statements here too, with rows read by column name on top.
#pragma once

#include "Foundation/Error.hpp"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <QHash>

#include <functional>
#include <optional>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace Foundation {

// One cell of a result row, tagged by SQLite's storage class.
class SQLValue
{
public:
    enum class Kind { Int, Double, Text, Blob, Null };

    SQLValue() = default;
    static SQLValue fromInt(qint64 value) { return SQLValue(Storage(std::in_place_index<1>, value)); }
    static SQLValue fromDouble(double value) { return SQLValue(Storage(std::in_place_index<2>, value)); }
    static SQLValue fromText(QString value) { return SQLValue(Storage(std::in_place_index<3>, std::move(value))); }
    // A zero-length blob is NULL, as the reader reports it.
    static SQLValue fromBlob(QByteArray value);

    [[nodiscard]] Kind kind() const;
    [[nodiscard]] bool isNull() const { return kind() == Kind::Null; }
    // Each accessor is absent when the case does not fit.
    [[nodiscard]] std::optional<QString> string() const;
    // INTEGER only: a REAL cell gives absent.
    [[nodiscard]] std::optional<qint64> intValue() const;
    // REAL, or INTEGER converted.
    [[nodiscard]] std::optional<double> doubleValue() const;
    [[nodiscard]] std::optional<QByteArray> data() const;
    // INTEGER or REAL read as seconds since 1970 (UTC), keeping milliseconds.
    [[nodiscard]] std::optional<QDateTime> date() const;

private:
    using Storage = std::variant<std::monostate, qint64, double, QString, QByteArray>;
    explicit SQLValue(Storage value)
        : m_value(std::move(value))
    {
    }
    Storage m_value;
};

using SQLRow = QList<SQLValue>;

// One bound parameter. Absent optionals bind NULL; dates bind REAL seconds since 1970 with the
// fraction; text binds as UTF-8 copied at bind time.
class SQLArg
{
public:
    SQLArg() = default;
    SQLArg(std::nullopt_t) {}
    SQLArg(qint64 value)
        : m_value(value)
    {
    }
    SQLArg(int value)
        : m_value(qint64(value))
    {
    }
    SQLArg(double value)
        : m_value(value)
    {
    }
    SQLArg(const QString &value)
        : m_value(value)
    {
    }
    SQLArg(const QDateTime &value);
    template <typename T> SQLArg(const std::optional<T> &value)
    {
        if (value)
            *this = SQLArg(*value);
    }
    // Text already in UTF-8, bound as it is held, without a copy (a statement run for many rows).
    static SQLArg utf8(QByteArray text)
    {
        SQLArg arg;
        arg.m_value = std::move(text);
        return arg;
    }

private:
    friend class SQLite;
    std::variant<std::monostate, qint64, double, QString, QByteArray> m_value;
};

using SQLArgs = QList<SQLArg>;

// A failure SQLite reported. `message()` is the sentence (for a failed opening led by the file's
// path); `reason()` is SQLite's own message alone and `code()` its primary result code
// (SQLITE_BUSY, SQLITE_NOTADB, …).
class SQLiteFailure : public Failure
{
public:
    SQLiteFailure(QString message, QString reason, int code);
    [[nodiscard]] const QString &reason() const noexcept { return m_reason; }
    [[nodiscard]] int code() const noexcept { return m_code; }

private:
    QString m_reason;
    int m_code;
};

// The row a query stands at, read in place while `SQLite::eachRow` hands it over.
class SQLRowView
{
public:
    explicit SQLRowView(sqlite3_stmt *statement)
        : m_statement(statement)
    {
    }
    // The number of columns, and a column's name as the statement gives it.
    [[nodiscard]] int count() const;
    [[nodiscard]] QString name(int column) const;
    [[nodiscard]] bool isNull(int column) const;
    // Any value as SQLite's text of it (a number's digits), in UTF-8, read in place: valid until
    // the row moves on. Empty for NULL.
    [[nodiscard]] QByteArrayView text(int column) const;
    // The column's value when it is an integer.
    [[nodiscard]] std::optional<qint64> intValue(int column) const;
    // The column's text as stored, in UTF-8 up to the first NUL (not checked or repaired);
    // absent where the value is not text.
    [[nodiscard]] std::optional<QByteArray> utf8(int column) const;

private:
    sqlite3_stmt *m_statement;
};

// One connection. Used by one thread at a time unless opened serialized; closed when destroyed.
class SQLite
{
public:
    // How a database of our own is opened.
    struct Options
    {
        // How long a statement waits for another connection's lock before failing with BUSY.
        int busyTimeoutMs = 3000;
        // SQLite's own mutex around every call, for a connection several threads share.
        bool serialized = false;
    };

    // Opens an existing database read-only (another application's).
    static SQLite openReadOnly(const QString &path);
    // Opens read-write, creating the file, then switches to write-ahead logging.
    static SQLite openOwn(const QString &path);
    static SQLite openOwn(const QString &path, const Options &options);
    // The same, with `beforeWal` looking at the database before the switch, which rewrites the
    // file's header: a check that throws leaves the file as it was.
    static SQLite openOwn(const QString &path, const Options &options, const std::function<void(SQLite &)> &beforeWal);

    SQLite(SQLite &&other) noexcept;
    SQLite &operator=(SQLite &&other) noexcept;
    SQLite(const SQLite &) = delete;
    SQLite &operator=(const SQLite &) = delete;
    ~SQLite();

    // Prepares the first statement of `sql`, binds `args` to positions 1…n, steps to the end and
    // returns every row. Throws Failure with SQLite's own message.
    QList<SQLRow> rows(const char *sql, const SQLArgs &args = {});
    QList<SQLRow> rows(const QString &sql, const SQLArgs &args = {});
    void exec(const char *sql, const SQLArgs &args = {});
    void exec(const QString &sql, const SQLArgs &args = {});
    // Like rows, handing `each` every row in place instead: for large tables whose text goes
    // elsewhere as it is, with no value made of each column and no text converted.
    void eachRow(const char *sql, const SQLArgs &args, const std::function<void(const SQLRowView &)> &each);
    void eachRow(const QString &sql, const SQLArgs &args, const std::function<void(const SQLRowView &)> &each);
    // The same with the statement's UTF-8 text as it is kept (a statement run many times).
    void exec(const QByteArray &sql, const SQLArgs &args);
    // The rowid of the last row this connection inserted.
    [[nodiscard]] qint64 lastInsertRowId() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    [[nodiscard]] qint64 changes() const;
    // True while a transaction is open on this connection.
    [[nodiscard]] bool inTransaction() const;
    // BEGIN IMMEDIATE, the body, COMMIT. Any failure rolls back (its own error ignored) and is
    // rethrown; the body's error wins over the rollback's.
    void transaction(const std::function<void()> &body);
    // ROLLBACK when a transaction is still open; never throws. A failed COMMIT (deferred foreign
    // keys) leaves the transaction open with the write lock held, so every failure path ends here.
    void rollbackQuietly() noexcept;

    [[nodiscard]] sqlite3 *handle() const { return m_db; }

private:
    SQLite(const QString &path, int flags, int busyTimeoutMs = 3000);
    // Runs the statement, calling `each` (when given) at every row.
    void run(const QByteArray &sql, const SQLArgs &args, const std::function<void(sqlite3_stmt *)> *each);
    sqlite3_stmt *prepare(const QByteArray &sql);
    void close() noexcept;
    sqlite3 *m_db = nullptr;
    // Prepared statements by SQL text. A save runs the same few statements tens of thousands of
    // times, and compiling each one every time doubled its cost; statements are reset after every
    // use, so a cached one holds no lock and no bound value.
    QHash<QByteArray, sqlite3_stmt *> m_statements;
};

} // namespace Foundation
