#include "CorvickCore/Persistence/UnchangedRows.hpp"

namespace Corvick {

void writeSetting(SQLite &db, const QString &key, const QString &value)
{
    // The same end state as INSERT OR REPLACE; the comparison is SQLite's own, byte for byte.
    db.exec("INSERT OR REPLACE INTO kv (key, value) SELECT ?1, ?2 "
            "WHERE NOT EXISTS (SELECT 1 FROM kv WHERE key = ?1 AND value IS ?2)",
            {key, value});
}

} // namespace Corvick
