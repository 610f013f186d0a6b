// Saving: everything in one immediate transaction, or nothing.
#include "CorvickCore/DanglingReferences.hpp"
#include "CorvickCore/Store.hpp"

namespace Corvick {

bool Store::save(std::optional<ClaimUpdate> claimUpdate, const std::function<void()> &additionalWrites)
{
    if (m_readOnly || !m_db)
        return false;
    SQLite &db = *m_db;
    try {
        db.exec("BEGIN IMMEDIATE");
        try {
            writeAll(db, claimUpdate, additionalWrites);
            commitRepairingReferences(db, [this](const QString &line) { log(line); });
        } catch (...) {
            db.rollbackQuietly();
            throw;
        }
    } catch (const Error &error) {
        const QString text = error.message();
        setLastError(QStringLiteral("Couldn't save corvick.db: ") + text);
        log(QStringLiteral("save failed: ") + text);
        return false;
    }
    return true;
}

void Store::writeAll(SQLite &db, const std::optional<ClaimUpdate> &claimUpdate,
                     const std::function<void()> &additionalWrites)
{
    if (additionalWrites)
        additionalWrites();
    if (claimUpdate)
        finishClaim(claimUpdate->key, claimUpdate->state);
    persistGatewayState(db);
    persistEntities(db);

    db.exec("DELETE FROM steps");
    db.exec("DELETE FROM runs");
    db.exec("DELETE FROM loops");
    for (const Run &run : m_runs) {
        db.exec("INSERT INTO runs (id, loop_id, state, started_at, data) VALUES (?, ?, ?, ?, ?)",
                {run.id, SQLArg(), run.state, run.startedAt,
                 StoreJson::json(run)});
    }
    db.exec("DELETE FROM loop_conversations");
    db.exec("INSERT OR REPLACE INTO kv (key, value) VALUES ('cursors', ?)", {StoreJson::json(m_state)});
}

} // namespace Corvick
