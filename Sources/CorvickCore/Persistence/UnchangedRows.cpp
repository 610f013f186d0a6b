#include "CorvickCore/Persistence/UnchangedRows.hpp"

namespace Corvick {

UnchangedRow::UnchangedRow(const char *table, std::initializer_list<const char *> columns)
{
    // INSERT OR REPLACE INTO t SELECT ?1, ?2 WHERE NOT EXISTS (SELECT 1 FROM t WHERE k = ?1 AND c IS ?2)
    QByteArray values;
    QByteArray same;
    int position = 0;
    for (const char *column : columns) {
        const QByteArray parameter = '?' + QByteArray::number(++position);
        values += (position > 1 ? ", " : "") + parameter;
        same +=
            position > 1 ? QByteArray(" AND ") + column + " IS " + parameter : QByteArray(column) + " = " + parameter;
    }
    m_sql = QByteArray("INSERT OR REPLACE INTO ") + table + " SELECT " + values + " WHERE NOT EXISTS (SELECT 1 FROM " +
            table + " WHERE " + same + ')';
}

void UnchangedRow::write(SQLite &db, const SQLArgs &values) const
{
    db.exec(m_sql.constData(), values);
}

void writeSetting(SQLite &db, const QString &key, const QString &value)
{
    static const UnchangedRow setting("kv", {"key", "value"});
    setting.write(db, {key, value});
}

} // namespace Corvick
