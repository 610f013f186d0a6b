// Writes that leave a row alone when it already holds the value: a save of unchanged records then
// dirties no page of corvick.db, and its commit has nothing to write or sync.
#pragma once

#include "CorvickCore/Support/Foundation.hpp"

#include <QByteArray>

#include <initializer_list>

namespace Corvick {

// Replaces one row of a table unless it already holds exactly these values: the same end state as
// INSERT OR REPLACE, the comparison SQLite's own, byte for byte. The first column is the key; the
// values are given in column order. Table and column names only ever come from the code.
class UnchangedRow
{
public:
    UnchangedRow(const char *table, std::initializer_list<const char *> columns);
    void write(SQLite &db, const SQLArgs &values) const;

private:
    QByteArray m_sql;
};

// Sets one key of the kv table, unless it already holds exactly this text.
void writeSetting(SQLite &db, const QString &key, const QString &value);

} // namespace Corvick
