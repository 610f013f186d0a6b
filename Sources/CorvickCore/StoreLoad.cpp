// Loading: every row into memory once, counting what cannot be read, then the start-up repairs.
#include "CorvickCore/Store.hpp"

namespace Corvick {

namespace {

// Decodes the first column of each row; a failing query or row counts once and is skipped.
template<typename T>
QList<T> decodeAll(SQLite &db, const char *sql, qint64 &unreadable)
{
    QList<SQLRow> rows;
    try {
        rows = db.rows(sql);
    } catch (const Error &) {
        ++unreadable;
        return {};
    }
    QList<T> records;
    records.reserve(rows.size());
    for (const SQLRow &row : rows) {
        const auto text = row.isEmpty() ? std::nullopt : row.first().string();
        try {
            if (!text)
                throw CorvickError(QStringLiteral("Unreadable row"));
            records.append(StoreJson::decode<T>(*text));
        } catch (const Error &) {
            ++unreadable;
        }
    }
    return records;
}

} // namespace

void Store::load()
{
    if (!m_db)
        return;
    SQLite &db = *m_db;
    qint64 unreadable = 0;
    // rowid breaks ties: INSERT OR REPLACE moves a row to the end, and equal times must keep order.
    setRuns(decodeAll<Run>(db, "SELECT data FROM runs ORDER BY started_at DESC, rowid", unreadable));
    if (unreadable > 0)
        block(QStringLiteral("%1 record(s) in corvick.db couldn't be read. Nothing will be saved until that's fixed.")
                  .arg(unreadable));

    loadGatewayState(db);
    loadEntities(db, unreadable);
    if (unreadable > 0)
        block(QStringLiteral("Unreadable data. Nothing will be saved until fixed."));

    const QString cursorsUnreadable = QStringLiteral("Cursors could not be read. Nothing will be saved.");
    try {
        const QList<SQLRow> rows = db.rows("SELECT value FROM kv WHERE key='cursors'");
        if (!rows.isEmpty()) {
            const auto text = rows.first().isEmpty() ? std::nullopt : rows.first().first().string();
            if (!text)
                block(cursorsUnreadable);
            else
                m_state = StoreJson::decode<Cursors>(*text);
        }
    } catch (const Error &) {
        block(cursorsUnreadable);
    }
}

void Store::loadEntities(SQLite &, qint64 &)
{
}

void Store::persistEntities(SQLite &db)
{
    // References are checked at the commit, so the tables need not be written in reference order.
    db.exec("PRAGMA defer_foreign_keys = ON");
}

} // namespace Corvick
