// Steps of the migration that read records: the earlier design's tables and the message backfill.
#pragma once

#include "CorvickCore/SQLite.hpp"

#include <QDateTime>
#include <QString>

#include <memory>

namespace Corvick {

// The two plain columns of a `messages` row, taken from its JSON document.
struct MessageColumns
{
    QString conversationID;
    QDateTime at;
};
// Decodes the document as a ledger message; throws the decoder's error.
MessageColumns messageColumns(const QString &json);

// What the earlier design's tables map to, read before anything is renamed.
struct LegacyImport;
struct LegacyImportDeleter
{
    void operator()(LegacyImport *import) const;
};
using LegacyImportPtr = std::unique_ptr<LegacyImport, LegacyImportDeleter>;

// Reads `flags`, `approvals`, `runs` and the cursors, maps them and renames the four earlier tables.
LegacyImportPtr readLegacyTables(SQLite &db);
// Inserts the mapped endpoints, conversations, jobs, steps and runs.
void insertLegacyRecords(SQLite &db, const LegacyImport &import, const QDateTime &now);

} // namespace Corvick
