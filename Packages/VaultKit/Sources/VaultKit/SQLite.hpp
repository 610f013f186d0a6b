// The vault library's own minimal SQLite wrapper: one connection, text arguments, rows of text.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

struct sqlite3;

namespace VaultKit {

// One result row: column name to its value as text. A NULL column is absent.
using Row = QHash<QString, QString>;
using Arguments = QList<std::optional<QString>>;

class SQLite
{
public:
    // Opens (creating when missing) with a 5 s busy timeout, foreign keys on and WAL journaling.
    // Throws VaultError::sqlite.
    explicit SQLite(const QString &path);
    ~SQLite();
    SQLite(const SQLite &) = delete;
    SQLite &operator=(const SQLite &) = delete;

    // Prepares, runs and finalises one statement; every value is bound as text or NULL.
    QList<Row> rows(const QString &sql, const Arguments &arguments = {});

private:
    [[noreturn]] void fail();

    sqlite3 *m_handle = nullptr;
};

} // namespace VaultKit
