// The wrapper over the SQLite C interface.
#include "VaultKit/SQLite.hpp"

#include "VaultKit/Models.hpp"

#include "Foundation/PrivateFiles.hpp"

#include <sqlite3.h>

#include <memory>

namespace VaultKit {

namespace {
const char *const largeCache = "PRAGMA cache_size=-65536";

// The connection's last error, marked when it says the file is no database or a malformed one.
VaultError lastError(sqlite3 *handle)
{
    const int code = sqlite3_errcode(handle) & 0xff;
    return VaultError::sqlite(QString::fromUtf8(sqlite3_errmsg(handle)),
                              code == SQLITE_NOTADB || code == SQLITE_CORRUPT);
}
} // namespace

namespace {

// The index's own connection (write-ahead logging included), its file made private first: the
// index holds note text, private like the rest of the data folder, companions included.
Foundation::SQLite openIndex(const QString &path)
{
    Foundation::PrivateFiles::precreate(path);
    Foundation::PrivateFiles::secureDatabase(path);
    try {
        return Foundation::SQLite::openOwn(path, {.busyTimeoutMs = 5000, .serialized = true});
    } catch (const Foundation::SQLiteFailure &failure) {
        throw VaultError::sqlite(failure.reason(), failure.code() == SQLITE_NOTADB || failure.code() == SQLITE_CORRUPT);
    }
}

} // namespace

SQLite::SQLite(const QString &path)
    : m_connection(openIndex(path))
    , m_handle(m_connection.handle())
{
    try {
        rows(QStringLiteral("PRAGMA foreign_keys=ON"));
        // A page cache that holds a whole vault's index (up to 64 MB): queries read the same
        // full-text pages again and again.
        rows(QLatin1String(largeCache));
    } catch (...) {
        // The connection closes as the members go, once nothing holds it open.
        finalizeStatements();
        throw;
    }
}

SQLite::~SQLite()
{
    finalizeStatements();
}

void SQLite::finalizeStatements() noexcept
{
    for (sqlite3_stmt *statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    m_statements.clear();
}

qint64 SQLite::lastInsertId() const
{
    return qint64(sqlite3_last_insert_rowid(m_handle));
}

void SQLite::fail()
{
    throw lastError(m_handle);
}

sqlite3_stmt *SQLite::prepared(const QString &sql)
{
    if (sqlite3_stmt *cached = m_statements.value(sql))
        return cached;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(m_handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                           nullptr) != SQLITE_OK)
        fail();
    m_statements.insert(sql, statement);
    return statement;
}

sqlite3_stmt *SQLite::bound(const QString &sql, const Arguments &arguments)
{
    sqlite3_stmt *raw = prepared(sql);
    for (int i = 0; i < arguments.size(); ++i) {
        const auto &argument = arguments[i];
        int status;
        if (argument) {
            const QByteArray value = argument->toUtf8();
            status = sqlite3_bind_text(raw, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        } else {
            status = sqlite3_bind_null(raw, i + 1);
        }
        if (status != SQLITE_OK) {
            sqlite3_clear_bindings(raw);
            fail();
        }
    }
    return raw;
}

SQLite::SmallCache::SmallCache(SQLite &db)
    : m_db(db)
{
    m_db.rows(QStringLiteral("PRAGMA cache_size=-2000"));
}

SQLite::SmallCache::~SmallCache()
{
    // Only the cache's size: a failure leaves the smaller one, which costs speed alone.
    sqlite3_exec(m_db.m_handle, largeCache, nullptr, nullptr, nullptr);
}

SQLite::Writer SQLite::writer(const QString &sql)
{
    return Writer(*this, prepared(sql));
}

void SQLite::Writer::check(int status)
{
    if (status == SQLITE_OK)
        return;
    // The reason is read before the reset, which starts the statement afresh.
    const VaultError error = lastError(m_db->m_handle);
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_texts.clear();
    m_next = 1;
    throw error;
}

SQLite::Writer &SQLite::Writer::text(const QString &value)
{
    m_texts.append(value.toUtf8());
    const QByteArray &bytes = m_texts.back();
    check(sqlite3_bind_text(m_statement, m_next++, bytes.constData(), int(bytes.size()), SQLITE_STATIC));
    return *this;
}

SQLite::Writer &SQLite::Writer::text(const std::optional<QString> &value)
{
    if (value)
        return text(*value);
    check(sqlite3_bind_null(m_statement, m_next++));
    return *this;
}

SQLite::Writer &SQLite::Writer::integer(qint64 value)
{
    check(sqlite3_bind_int64(m_statement, m_next++, sqlite3_int64(value)));
    return *this;
}

void SQLite::Writer::run()
{
    int status;
    while ((status = sqlite3_step(m_statement)) == SQLITE_ROW) {
    }
    check(status == SQLITE_DONE ? SQLITE_OK : status);
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_texts.clear();
    m_next = 1;
}

namespace {
// Reset and unbound on every way out, thrown or returned, so no statement keeps a read open.
int release(sqlite3_stmt *statement)
{
    sqlite3_reset(statement);
    return sqlite3_clear_bindings(statement);
}
} // namespace

int SQLite::Columns::count() const
{
    return sqlite3_column_count(m_statement);
}

bool SQLite::Columns::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QByteArrayView SQLite::Columns::bytes(int column) const
{
    const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(value, sqlite3_column_bytes(m_statement, column));
}

QString SQLite::Columns::text(int column) const
{
    if (isNull(column))
        return {};
    const QByteArrayView value = bytes(column);
    return QString::fromUtf8(value.data(), value.size());
}

void SQLite::each(const QString &sql, const Arguments &arguments, const std::function<void(const Columns &)> &row)
{
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> statement(bound(sql, arguments), release);
    const Columns columns(statement.get());
    for (;;) {
        const int status = sqlite3_step(statement.get());
        if (status == SQLITE_DONE)
            return;
        if (status != SQLITE_ROW)
            throw lastError(m_handle);
        row(columns);
    }
}

QList<Row> SQLite::rows(const QString &sql, const Arguments &arguments)
{
    QList<Row> result;
    // The names are the same for every row: made once, shared by all of them.
    QStringList names;
    each(sql, arguments, [&](const Columns &columns) {
        const int count = columns.count();
        if (names.isEmpty()) {
            names.reserve(count);
            for (int c = 0; c < count; ++c)
                names.append(QString::fromUtf8(sqlite3_column_name(columns.m_statement, c)));
        }
        Row row;
        row.reserve(count);
        for (int c = 0; c < count; ++c) {
            if (!columns.isNull(c))
                row.insert(names.at(c), columns.text(c));
        }
        result.append(std::move(row));
    });
    return result;
}

} // namespace VaultKit
