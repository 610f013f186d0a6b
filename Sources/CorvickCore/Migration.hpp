// The schema of corvick.db (version 5) and the migration that brings any earlier file to it.
#pragma once

#include "CorvickCore/SQLite.hpp"

#include <QDateTime>
#include <QStringList>

#include <functional>

namespace Corvick {

namespace Schema {
constexpr int kVersion = 5;
// The JSON tables the store adds after the migration, in creation order.
inline const QStringList &storeTables()
{
    static const QStringList names{
        QStringLiteral("chats"),         QStringLiteral("context_memory"), QStringLiteral("context_questions"),
        QStringLiteral("context_rules"), QStringLiteral("context_frames"), QStringLiteral("connector_states"),
        QStringLiteral("observations")};
    return names;
}
} // namespace Schema

// Runs the migration to schema version 5 in one immediate transaction; throws the failing step's
// error with everything rolled back. `now` stamps steps of the earlier design that lack a time.
void migrate(SQLite &db, const QDateTime &now);

// Creates the store's own JSON tables outside the migration, stopping at the first failure.
void createStoreTables(SQLite &db);

} // namespace Corvick
