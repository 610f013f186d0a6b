// Steps of the migration that read records: the earlier design's tables and the message backfill.
#pragma once

#include "CorvickCore/Persistence/Migration.hpp"

namespace Corvick {

// The two plain columns of a `messages` row, from its document decoded as a ledger message;
// throws the decoder's error.
struct MessageColumns
{
    QString conversationID;
    QDateTime at;
};
MessageColumns messageColumns(const QString &json);

// Reads `flags`, `approvals`, `runs` and the cursors of the earlier design, maps them and renames
// the four earlier tables; everything is read before anything changes.
LegacyMapped readLegacyTables(SQLite &db, const LegacyMapping &mapping);
// Inserts the mapped endpoints, conversations, jobs, steps and runs (plain inserts: a repeated id
// fails the migration).
void insertLegacyRecords(SQLite &db, const LegacyMapped &mapped, const QDateTime &now);

} // namespace Corvick
