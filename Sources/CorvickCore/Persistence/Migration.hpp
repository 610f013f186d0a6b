// The schema of corvick.db (version 5) and the migration that brings any earlier file to it.
#pragma once

#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Run.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Support/Foundation.hpp"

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

// What the earlier flag-based design's rows become.
struct LegacyMapped
{
    QList<Loop> loops;
    QList<Step> steps;
    QList<Run> runs;
    QList<Conversation> conversations;
    QList<Endpoint> endpoints;
};
// Decodes the earlier design's flag and approval documents (throwing the decoder's error) and maps
// them, with the decoded runs, into the records of this design (replies included).
using LegacyMapping =
    std::function<LegacyMapped(const QStringList &flags, const QStringList &approvals, const QList<Run> &runs)>;
// The legacy mapping the store's opening uses.
[[nodiscard]] const LegacyMapping &legacyMapping();

// The database's schema version; throws "This database needs a newer Corvick version." when it is
// above the one this build knows. Reads the version and changes nothing.
std::optional<qint64> refuseNewer(SQLite &db);

// Runs the migration to schema version 5 in one immediate transaction; throws the failing step's
// error with everything rolled back. `now` stamps steps of the earlier design that lack a time.
void migrate(SQLite &db, const QDateTime &now, const LegacyMapping &mapping = legacyMapping());

// Creates the store's own JSON tables outside the migration, stopping at the first failure.
void createStoreTables(SQLite &db);

} // namespace Corvick
