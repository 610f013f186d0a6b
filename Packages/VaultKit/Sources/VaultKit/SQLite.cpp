// The index's statements over Foundation's connection: rows as text by column name, writers, and
// SQLite's failures said as the index's own.
#include "VaultKit/SQLite.hpp"

#include "VaultKit/Models.hpp"

#include "Foundation/PrivateFiles.hpp"

#include <sqlite3.h>

namespace VaultKit {

namespace {
const char *const largeCache = "PRAGMA cache_size=-65536";

// SQLite's failure as the index's, marked when it says the file is no database or a malformed one.
VaultError indexError(const Foundation::SQLiteFailure &failure)
{
    return VaultError::sqlite(failure.reason(), failure.code() == SQLITE_NOTADB || failure.code() == SQLITE_CORRUPT);
}

// The index's own connection (write-ahead logging included), its file made private first: the
// index holds note text, private like the rest of the data folder, companions included.
Foundation::SQLite openIndex(const QString &path)
{
    Foundation::PrivateFiles::precreate(path);
    Foundation::PrivateFiles::secureDatabase(path);
    try {
        return Foundation::SQLite::openOwn(path, {.busyTimeoutMs = 5000, .serialized = true});
    } catch (const Foundation::SQLiteFailure &failure) {
        throw indexError(failure);
    }
}

Foundation::SQLArgs bound(const Arguments &arguments)
{
    Foundation::SQLArgs args;
    args.reserve(arguments.size());
    for (const std::optional<QString> &argument : arguments)
        args.append(argument);
    return args;
}

} // namespace

SQLite::SQLite(const QString &path)
    : m_connection(openIndex(path))
{
    rows(QStringLiteral("PRAGMA foreign_keys=ON"));
    // A page cache that holds a whole vault's index (up to 64 MB): queries read the same full-text
    // pages again and again.
    rows(QLatin1String(largeCache));
}

SQLite::~SQLite() = default;

qint64 SQLite::lastInsertId() const
{
    return m_connection.lastInsertRowId();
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
    try {
        m_connection.eachRow(sql, bound(arguments), [&row](const Foundation::SQLRowView &view) { row(Columns(view)); });
    } catch (const Foundation::SQLiteFailure &failure) {
        throw indexError(failure);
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
                names.append(columns.m_row.name(c));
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

SQLite::Writer SQLite::writer(const QString &sql)
{
    return Writer(*this, sql.toUtf8());
}

SQLite::Writer &SQLite::Writer::text(const QString &value)
{
    // Made UTF-8 once and bound as it is held: a pass writes every passage's text this way.
    m_values.append(Foundation::SQLArg::utf8(value.toUtf8()));
    return *this;
}

SQLite::Writer &SQLite::Writer::text(const std::optional<QString> &value)
{
    if (value)
        return text(*value);
    m_values.append(std::nullopt);
    return *this;
}

SQLite::Writer &SQLite::Writer::integer(qint64 value)
{
    m_values.append(value);
    return *this;
}

void SQLite::Writer::run()
{
    // The values go whether the statement ran or not: the next run starts afresh, in the same
    // list's room.
    try {
        m_db->m_connection.exec(m_sql, m_values);
    } catch (const Foundation::SQLiteFailure &failure) {
        m_values.clear();
        throw indexError(failure);
    }
    m_values.clear();
}

SQLite::SmallCache::SmallCache(SQLite &db)
    : m_db(db)
{
    m_db.rows(QStringLiteral("PRAGMA cache_size=-2000"));
}

SQLite::SmallCache::~SmallCache()
{
    // Only the cache's size: a failure leaves the smaller one, which costs speed alone.
    try {
        m_db.m_connection.exec(largeCache);
    } catch (...) {
    }
}

} // namespace VaultKit
