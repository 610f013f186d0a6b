// The notes index's statements over the program's SQLite connection (Foundation's, opened
// serialized with a 5 s busy time-out): text arguments, rows of text by column name, and writers
// that run one statement many times. Foundation's wrapper prepares, binds and steps them; this
// layer reads rows as text and says SQLite's failures as the index's own.
#pragma once

#include "Foundation/SQLite.hpp"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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

    // Runs one statement; every value is bound as text or NULL. Throws VaultError::sqlite.
    QList<Row> rows(const QString &sql, const Arguments &arguments = {});
    // One row of a statement as `each` hands it over, read in place: valid only during the call.
    class Columns
    {
    public:
        [[nodiscard]] int count() const { return m_row.count(); }
        [[nodiscard]] bool isNull(int column) const { return m_row.isNull(column); }
        // The value as text, a NULL as a null string.
        [[nodiscard]] QString text(int column) const;
        // The value's UTF-8 bytes, without a copy (empty for a NULL).
        [[nodiscard]] QByteArrayView bytes(int column) const { return m_row.text(column); }

    private:
        friend class SQLite;
        explicit Columns(const Foundation::SQLRowView &row)
            : m_row(row)
        {
        }
        const Foundation::SQLRowView &m_row;
    };
    // The same statement run for its values, each row handed to `row` as it is stepped to: reading
    // a whole table this way builds only the texts the caller asks for.
    void each(const QString &sql, const Arguments &arguments, const std::function<void(const Columns &)> &row);
    // The rowid of the last row this connection inserted.
    [[nodiscard]] qint64 lastInsertId() const;

    // One statement run many times for its effect, each value bound as it is given: text (a
    // missing one as NULL) or a whole number. A pass writes tens of thousands of rows through a
    // handful of these; the connection keeps the statement prepared between runs.
    class Writer
    {
    public:
        Writer &text(const QString &value);
        Writer &text(const std::optional<QString> &value);
        Writer &integer(qint64 value);
        // Runs the statement with the values given since the last run, then forgets them. Throws
        // VaultError::sqlite.
        void run();

    private:
        friend class SQLite;
        Writer(SQLite &db, QByteArray sql)
            : m_db(&db)
            , m_sql(std::move(sql))
        {
        }

        SQLite *m_db;
        QByteArray m_sql;
        Foundation::SQLArgs m_values;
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
    Foundation::SQLite m_connection;
};

} // namespace VaultKit
