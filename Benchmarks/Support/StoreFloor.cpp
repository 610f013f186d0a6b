// The store benchmark's read floor.
#include "Support/StoreFloor.hpp"

#include <QFile>

#include <sqlite3.h>

using namespace Corvick;

namespace StoreFloor {

namespace {

template <typename T> void readTable(sqlite3 *db, const char *sql, QList<T> &out)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        out.append(T::fromJson(Json::parseObject(QByteArray(text, sqlite3_column_bytes(statement, 0)))));
    }
    sqlite3_finalize(statement);
}

} // namespace

Plain read(const QString &home)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(home + QStringLiteral("/corvick.db")).constData(), &db, SQLITE_OPEN_READONLY,
                    nullptr);
    Plain plain;
    readTable(db, "SELECT data FROM loops", plain.loops);
    readTable(db, "SELECT data FROM steps", plain.steps);
    readTable(db, "SELECT data FROM runs", plain.runs);
    readTable(db, "SELECT data FROM conversations", plain.conversations);
    readTable(db, "SELECT data FROM endpoints", plain.endpoints);
    readTable(db, "SELECT data FROM messages", plain.messages);
    sqlite3_close(db);
    return plain;
}

} // namespace StoreFloor
