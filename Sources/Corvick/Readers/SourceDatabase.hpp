// Opening another application's database for reading: where it lives under the home folder and
// the read-only connection every reader uses.
#pragma once

#include "CorvickCore/Support/Foundation.hpp"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <initializer_list>
#include <optional>

namespace Corvick::SourceDatabase {

// The home folder followed by `relative` ("/Library/Messages/chat.db"). The home folder is read on
// every call ($HOME, else the password database), so a changed HOME is seen at once.
[[nodiscard]] QString underHome(const QString &relative);

// Opens an existing database read-only. A file that is not there fails with "<path>: file not found"
// before SQLite is asked, so the owner sees where we looked; every other failure keeps SQLite's own
// message after "<path>: ". Never in immutable or no-lock mode: both would skip the write-ahead log,
// where the newest rows live.
[[nodiscard]] SQLite open(const QString &path);

// A read-only connection lent for one read by `borrow`. When the read ends without throwing and
// with no transaction open, the connection is put back, and the next read of the same file, still
// the same file on disk with the same size and modification time, gets it again: SQLite's page
// cache and compiled statements are then still warm, so a check that finds nothing new costs its
// statements' work rather than opening the file and reading every page again. Rows written since
// are seen as by any connection (SQLite checks the file's change counter and its write-ahead log at
// the start of every read). A read that throws closes its connection.
class Lent
{
public:
    Lent(Lent &&other) noexcept;
    Lent &operator=(Lent &&) = delete;
    Lent(const Lent &) = delete;
    Lent &operator=(const Lent &) = delete;
    ~Lent();

    SQLite &operator*() { return *m_db; }
    SQLite *operator->() { return &*m_db; }

    // What tells one state of a file from another without reading it.
    struct Identity
    {
        quint64 device = 0, inode = 0;
        qint64 size = 0, modifiedNs = 0;
        friend bool operator==(const Identity &, const Identity &) = default;
    };

private:
    friend Lent borrow(const QString &path);
    Lent(QString path, Identity identity, SQLite db);
    QString m_path;
    Identity m_identity;
    std::optional<SQLite> m_db;
    int m_exceptions = 0;
};

// `open`, with the same failures, through the shelf of connections put back by earlier reads.
[[nodiscard]] Lent borrow(const QString &path);

// The columns the tables of another application's database have, as this database holds them:
// every version of an application adds columns, and an owner's file may be of any of them. A
// reader writes each column a version may lack in braces, with what it reads as when absent:
// "{m.unsubscribe_type}" (absent: NULL) or "{m.deleted|0}" (absent: the literal 0). `statement`
// writes the column itself where the table has it and the absent value where it does not, so an
// older or newer layout is read with the columns it has. A table's columns are asked of the
// database ("pragma_table_xinfo") the first time a statement names it; one instance serves one
// read, so a layout changed since the last read is seen.
class Columns
{
public:
    // The table behind an alias of the statements ("m" for "message m"); the empty alias stands for
    // columns written without one.
    struct Alias
    {
        const char *alias;
        const char *table;
    };

    explicit Columns(SQLite &db);

    // Whether `table` has `column` (names compared as SQLite compares them, ASCII case aside). A
    // table the database lacks has no columns.
    [[nodiscard]] bool has(const QString &table, const QString &column);
    // `sql` with its braced columns written out. An alias that `tables` does not name is a fault
    // of the statement and throws std::logic_error.
    [[nodiscard]] QByteArray statement(QByteArrayView sql, std::initializer_list<Alias> tables);

private:
    const QSet<QString> &columnsOf(const QString &table);
    SQLite *m_db;
    QHash<QString, QSet<QString>> m_tables;
};

// 2001-01-01 00:00:00 UTC, the reference date of the Messages and Calendar databases.
[[nodiscard]] QDateTime referenceDate();
// `seconds` after the reference date; a value that is not finite or lies outside the dates we can
// show counts as the reference date itself.
[[nodiscard]] QDateTime fromReferenceSeconds(double seconds);
// Seconds from the reference date to `instant`, with the fraction.
[[nodiscard]] double referenceSeconds(const QDateTime &instant);

} // namespace Corvick::SourceDatabase
