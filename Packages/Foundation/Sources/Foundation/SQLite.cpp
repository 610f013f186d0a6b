// The SQLite wrapper: open, bind, step, materialise, and turn every failure into Failure.
#include "Foundation/SQLite.hpp"

#include <QTimeZone>

#include <cerrno>
#include <cmath>
#include <sqlite3.h>

namespace Foundation {

namespace {

// Past this many distinct texts the cache is dropped: only a handful of statements repeat, and
// one-off texts (a table name in the text) must not pile up.
constexpr qsizetype kStatementCacheLimit = 128;

// SQLite's message, saying so when the disk had no room: a write the disk refused for that reads
// "disk I/O error" when it came from the log's index or a sync rather than the write itself.
QString reasonOf(sqlite3 *db, int code)
{
    QString reason = QString::fromUtf8(sqlite3_errmsg(db));
    const int primary = code & 0xff;
    const int system = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ? sqlite3_system_errno(db) : 0;
    if (primary == SQLITE_FULL || system == ENOSPC)
        return QStringLiteral("the disk is full (%1)").arg(reason);
    if (system == EDQUOT)
        return QStringLiteral("the disk quota is used up (%1)").arg(reason);
    return reason;
}

[[noreturn]] void fail(sqlite3 *db)
{
    const int code = sqlite3_extended_errcode(db);
    const QString reason = reasonOf(db, code);
    throw SQLiteFailure(reason, reason, code & 0xff);
}

} // namespace

SQLiteFailure::SQLiteFailure(QString message, QString reason, int code)
    : Failure(std::move(message))
    , m_reason(std::move(reason))
    , m_code(code)
{
}

SQLValue SQLValue::fromBlob(QByteArray value)
{
    if (value.isEmpty())
        return SQLValue();
    return SQLValue(Storage(std::in_place_index<4>, std::move(value)));
}

SQLValue::Kind SQLValue::kind() const
{
    switch (m_value.index()) {
    case 1:
        return Kind::Int;
    case 2:
        return Kind::Double;
    case 3:
        return Kind::Text;
    case 4:
        return Kind::Blob;
    default:
        return Kind::Null;
    }
}

std::optional<QString> SQLValue::string() const
{
    if (const auto *text = std::get_if<QString>(&m_value))
        return *text;
    return std::nullopt;
}

std::optional<qint64> SQLValue::intValue() const
{
    if (const auto *value = std::get_if<qint64>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<double> SQLValue::doubleValue() const
{
    if (const auto *value = std::get_if<double>(&m_value))
        return *value;
    if (const auto *value = std::get_if<qint64>(&m_value))
        return double(*value);
    return std::nullopt;
}

std::optional<QByteArray> SQLValue::data() const
{
    if (const auto *value = std::get_if<QByteArray>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<QDateTime> SQLValue::date() const
{
    const auto seconds = doubleValue();
    if (!seconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*seconds * 1000.0)), Qt::UTC);
}

SQLArg::SQLArg(const QDateTime &value)
    : m_value(double(value.toMSecsSinceEpoch()) / 1000.0)
{
}

SQLite::SQLite(const QString &path, int flags, int busyTimeoutMs)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        QString message = QStringLiteral("open failed");
        if (db) {
            message = reasonOf(db, rc);
            sqlite3_close(db);
        }
        throw SQLiteFailure(path + QStringLiteral(": ") + message, message, rc & 0xff);
    }
    m_db = db;
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
}

SQLite SQLite::openReadOnly(const QString &path)
{
    return SQLite(path, SQLITE_OPEN_READONLY);
}

SQLite SQLite::openOwn(const QString &path)
{
    return openOwn(path, Options{});
}

SQLite SQLite::openOwn(const QString &path, const Options &options)
{
    return openOwn(path, options, {});
}

SQLite SQLite::openOwn(const QString &path, const Options &options, const std::function<void(SQLite &)> &beforeWal)
{
    SQLite db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | (options.serialized ? SQLITE_OPEN_FULLMUTEX : 0),
              options.busyTimeoutMs);
    // Destroying `db` on a throw closes it, as the failed check or switch requires.
    if (beforeWal)
        beforeWal(db);
    db.rows("PRAGMA journal_mode = WAL");
    return db;
}

SQLite::SQLite(SQLite &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_statements(std::exchange(other.m_statements, {}))
{
}

SQLite &SQLite::operator=(SQLite &&other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_statements = std::exchange(other.m_statements, {});
    }
    return *this;
}

SQLite::~SQLite()
{
    close();
}

void SQLite::close() noexcept
{
    for (sqlite3_stmt *statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    m_statements.clear();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

sqlite3_stmt *SQLite::prepare(const QByteArray &sql)
{
    if (sqlite3_stmt *cached = m_statements.value(sql))
        return cached;
    sqlite3_stmt *statement = nullptr;
    // Only the first statement of the text is compiled; the rest is ignored on purpose. Kept for
    // many runs, so it takes none of the connection's small lookaside memory, which the runs use.
    if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK)
        fail(m_db);
    if (!statement) // a text with no statement (only a comment or blanks) compiles to nothing
        return nullptr;
    if (m_statements.size() >= kStatementCacheLimit) {
        for (sqlite3_stmt *old : std::as_const(m_statements))
            sqlite3_finalize(old);
        m_statements.clear();
    }
    m_statements.insert(sql, statement);
    return statement;
}

void SQLite::run(const QByteArray &sql, const SQLArgs &args, const std::function<void(sqlite3_stmt *)> *each)
{
    sqlite3_stmt *statement = prepare(sql);
    if (!statement)
        return;
    // Whatever happens, the statement leaves reset and unbound, holding no lock.
    struct Reset
    {
        sqlite3_stmt *statement;
        ~Reset()
        {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } reset{statement};

    int position = 1;
    for (const SQLArg &arg : args) {
        // Bind results are ignored: extra values stay unbound, missing ones stay NULL.
        std::visit(
            [&](const auto &value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, qint64>) {
                    sqlite3_bind_int64(statement, position, value);
                } else if constexpr (std::is_same_v<T, double>) {
                    sqlite3_bind_double(statement, position, value);
                } else if constexpr (std::is_same_v<T, QString>) {
                    const QByteArray utf8 = value.toUtf8();
                    sqlite3_bind_text(statement, position, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
                } else if constexpr (std::is_same_v<T, QByteArray>) {
                    // `args` outlives the statement's run, which unbinds it before returning.
                    sqlite3_bind_text(statement, position, value.constData(), int(value.size()), SQLITE_STATIC);
                } else {
                    sqlite3_bind_null(statement, position);
                }
            },
            arg.m_value);
        ++position;
    }

    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (each)
            (*each)(statement);
    }
    if (rc != SQLITE_DONE)
        fail(m_db);
}

namespace {

SQLRow rowAt(sqlite3_stmt *statement)
{
    const int count = sqlite3_column_count(statement);
    SQLRow row;
    row.reserve(count);
    for (int column = 0; column < count; ++column) {
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            row.append(SQLValue::fromInt(sqlite3_column_int64(statement, column)));
            break;
        case SQLITE_FLOAT:
            row.append(SQLValue::fromDouble(sqlite3_column_double(statement, column)));
            break;
        case SQLITE_TEXT:
            // Read up to the first NUL, repairing malformed UTF-8, copied before the next step.
            row.append(SQLValue::fromText(
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)))));
            break;
        case SQLITE_BLOB: {
            const void *bytes = sqlite3_column_blob(statement, column);
            const int size = sqlite3_column_bytes(statement, column);
            row.append(bytes && size > 0 ? SQLValue::fromBlob(QByteArray(static_cast<const char *>(bytes), size))
                                         : SQLValue());
            break;
        }
        default:
            row.append(SQLValue());
        }
    }
    return row;
}

} // namespace

int SQLRowView::count() const
{
    return sqlite3_column_count(m_statement);
}

QString SQLRowView::name(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_statement, column));
}

bool SQLRowView::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QByteArrayView SQLRowView::text(int column) const
{
    // The text first, then its length: the order SQLite asks for when a number is converted.
    const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(value, sqlite3_column_bytes(m_statement, column));
}

std::optional<qint64> SQLRowView::intValue(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_column_int64(m_statement, column);
}

std::optional<QByteArray> SQLRowView::utf8(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column)));
}

void SQLite::eachRow(const char *sql, const SQLArgs &args, const std::function<void(const SQLRowView &)> &each)
{
    const std::function<void(sqlite3_stmt *)> at = [&each](sqlite3_stmt *statement) { each(SQLRowView(statement)); };
    run(QByteArray(sql), args, &at);
}

void SQLite::eachRow(const QString &sql, const SQLArgs &args, const std::function<void(const SQLRowView &)> &each)
{
    const std::function<void(sqlite3_stmt *)> at = [&each](sqlite3_stmt *statement) { each(SQLRowView(statement)); };
    run(sql.toUtf8(), args, &at);
}

void SQLite::exec(const QByteArray &sql, const SQLArgs &args)
{
    run(sql, args, nullptr);
}

qint64 SQLite::lastInsertRowId() const
{
    return qint64(sqlite3_last_insert_rowid(m_db));
}

QList<SQLRow> SQLite::rows(const char *sql, const SQLArgs &args)
{
    QList<SQLRow> out;
    const std::function<void(sqlite3_stmt *)> each = [&out](sqlite3_stmt *statement) { out.append(rowAt(statement)); };
    run(QByteArray(sql), args, &each);
    return out;
}

QList<SQLRow> SQLite::rows(const QString &sql, const SQLArgs &args)
{
    return rows(sql.toUtf8().constData(), args);
}

void SQLite::exec(const char *sql, const SQLArgs &args)
{
    run(QByteArray(sql), args, nullptr);
}

void SQLite::exec(const QString &sql, const SQLArgs &args)
{
    run(sql.toUtf8(), args, nullptr);
}

qint64 SQLite::changes() const
{
    return sqlite3_changes64(m_db);
}

bool SQLite::inTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

void SQLite::rollbackQuietly() noexcept
{
    if (!m_db || !inTransaction())
        return;
    try {
        exec("ROLLBACK");
    } catch (...) {
        // The caller's own error is the one that matters.
    }
}

void SQLite::transaction(const std::function<void()> &body)
{
    exec("BEGIN IMMEDIATE");
    try {
        body();
        exec("COMMIT");
    } catch (...) {
        rollbackQuietly();
        throw;
    }
}

} // namespace Foundation
