// The schema migration: every step is idempotent, so one pass serves a new file, any earlier
// version and a current database alike.
#include "CorvickCore/Persistence/Migration.hpp"

#include "CorvickCore/Persistence/MigrationSteps.hpp"

namespace Corvick {

namespace {

const char *const kBaseTables[] = {
    "CREATE TABLE IF NOT EXISTS messages (id TEXT PRIMARY KEY, data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS people (id TEXT PRIMARY KEY, data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS projects (id TEXT PRIMARY KEY, data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS endpoints (id TEXT PRIMARY KEY, data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS conversations (id TEXT PRIMARY KEY, data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS source_freshness (id TEXT PRIMARY KEY, data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS places (id TEXT PRIMARY KEY, project_id TEXT REFERENCES projects(id), data TEXT NOT "
    "NULL)",
    "CREATE TABLE IF NOT EXISTS relationships (id TEXT PRIMARY KEY, person_id TEXT REFERENCES people(id), project_id "
    "TEXT REFERENCES projects(id), place_id TEXT REFERENCES places(id), data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS playbooks (id TEXT PRIMARY KEY, project_id TEXT REFERENCES projects(id), data TEXT "
    "NOT NULL)",
    "CREATE TABLE IF NOT EXISTS loops (id TEXT PRIMARY KEY, status TEXT NOT NULL, updated_at REAL NOT NULL, person_id "
    "TEXT REFERENCES people(id), project_id TEXT REFERENCES projects(id), place_id TEXT REFERENCES places(id), data "
    "TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS steps (id TEXT PRIMARY KEY, loop_id TEXT REFERENCES loops(id), status TEXT NOT NULL, "
    "created_at REAL NOT NULL, conversation_id TEXT REFERENCES conversations(id), data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS runs (id TEXT PRIMARY KEY, loop_id TEXT REFERENCES loops(id), state TEXT NOT NULL, "
    "started_at REAL NOT NULL, data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS send_attempts (id TEXT PRIMARY KEY, step_id TEXT REFERENCES steps(id), data TEXT NOT "
    "NULL)",
    "CREATE TABLE IF NOT EXISTS conversation_participants (conversation_id TEXT REFERENCES conversations(id), "
    "endpoint_id TEXT REFERENCES endpoints(id), PRIMARY KEY(conversation_id, endpoint_id))",
    "CREATE TABLE IF NOT EXISTS loop_conversations (loop_id TEXT REFERENCES loops(id), conversation_id TEXT "
    "REFERENCES conversations(id), PRIMARY KEY(loop_id, conversation_id))",
    // One row per held send, in list order by position: a change to one send writes its row alone.
    "CREATE TABLE IF NOT EXISTS held_sends (position INTEGER PRIMARY KEY, data TEXT NOT NULL)",
};

// The single-column indexes, table by table in creation order.
const char *const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS places_project_id_idx ON places(project_id)",
    "CREATE INDEX IF NOT EXISTS relationships_person_id_idx ON relationships(person_id)",
    "CREATE INDEX IF NOT EXISTS relationships_project_id_idx ON relationships(project_id)",
    "CREATE INDEX IF NOT EXISTS relationships_place_id_idx ON relationships(place_id)",
    "CREATE INDEX IF NOT EXISTS playbooks_project_id_idx ON playbooks(project_id)",
    "CREATE INDEX IF NOT EXISTS loops_person_id_idx ON loops(person_id)",
    "CREATE INDEX IF NOT EXISTS loops_project_id_idx ON loops(project_id)",
    "CREATE INDEX IF NOT EXISTS loops_place_id_idx ON loops(place_id)",
    "CREATE INDEX IF NOT EXISTS steps_loop_id_idx ON steps(loop_id)",
    "CREATE INDEX IF NOT EXISTS steps_conversation_id_idx ON steps(conversation_id)",
    "CREATE INDEX IF NOT EXISTS runs_loop_id_idx ON runs(loop_id)",
    "CREATE INDEX IF NOT EXISTS send_attempts_step_id_idx ON send_attempts(step_id)",
    "CREATE INDEX IF NOT EXISTS conversation_participants_endpoint_id_idx ON conversation_participants(endpoint_id)",
    "CREATE INDEX IF NOT EXISTS loop_conversations_conversation_id_idx ON loop_conversations(conversation_id)",
};

QStringList columnNames(SQLite &db, const char *pragma)
{
    QStringList names;
    for (const SQLRow &row : db.rows(pragma)) {
        if (row.size() > 1)
            if (auto name = row.at(1).string())
                names.append(*name);
    }
    return names;
}

void addSendClaimsAndAudit(SQLite &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS send_claims (key TEXT PRIMARY KEY, payload_hash TEXT NOT NULL, state TEXT "
            "NOT NULL, updated_at REAL NOT NULL)");
    if (!columnNames(db, "PRAGMA table_info(send_claims)").contains(QStringLiteral("action")))
        db.exec("ALTER TABLE send_claims ADD COLUMN action TEXT NOT NULL DEFAULT 'send'");
    db.exec("CREATE TABLE IF NOT EXISTS audit (id INTEGER PRIMARY KEY AUTOINCREMENT, at REAL NOT NULL, step_id TEXT "
            "NOT NULL, decision TEXT NOT NULL, data TEXT NOT NULL)");
    db.exec("CREATE TRIGGER IF NOT EXISTS audit_no_update BEFORE UPDATE ON audit BEGIN SELECT RAISE(ABORT, 'audit is "
            "append-only'); END");
    db.exec("CREATE TRIGGER IF NOT EXISTS audit_no_delete BEFORE DELETE ON audit BEGIN SELECT RAISE(ABORT, 'audit is "
            "append-only'); END");
}

// Earlier files kept the held sends as one key-value record, a JSON array of the sends; its
// entries become rows after any the table holds, and the record goes. A record that is no JSON
// array of text stays where it is, for the store to report it as unreadable.
void moveHeldSendsRecord(SQLite &db)
{
    const QList<SQLRow> stored = db.rows("SELECT value FROM kv WHERE key='held_sends'");
    if (stored.isEmpty())
        return;
    const std::optional<QString> text = stored.first().value(0).string();
    if (!text)
        return;
    const bool isArray = db.rows("SELECT CASE WHEN json_valid(?1) THEN json_type(?1) = 'array' ELSE 0 END", {*text})
                             .value(0)
                             .value(0)
                             .intValue()
                             .value_or(0) == 1;
    if (!isArray)
        return;
    // An entry that is no JSON object is kept as "null", which the store cannot read either.
    db.exec("INSERT INTO held_sends (position, data) "
            "SELECT (SELECT coalesce(max(position) + 1, 0) FROM held_sends) + entry.key, "
            "CASE WHEN entry.type = 'object' THEN entry.value ELSE 'null' END "
            "FROM json_each(?) AS entry ORDER BY entry.key",
            {*text});
    db.exec("DELETE FROM kv WHERE key='held_sends'");
}

void backfillMessages(SQLite &db)
{
    const QStringList columns = columnNames(db, "PRAGMA table_info(messages)");
    if (!columns.contains(QStringLiteral("conversation_id")))
        db.exec("ALTER TABLE messages ADD COLUMN conversation_id TEXT");
    if (!columns.contains(QStringLiteral("at")))
        db.exec("ALTER TABLE messages ADD COLUMN at REAL");
    for (const SQLRow &row : db.rows("SELECT id,data FROM messages WHERE conversation_id IS NULL OR at IS NULL")) {
        const auto id = row.value(0).string();
        const auto json = row.value(1).string();
        if (!id || !json)
            throw CorvickError(QStringLiteral("Unreadable message"));
        const MessageColumns columnsOfRow = messageColumns(*json);
        db.exec("UPDATE messages SET conversation_id=?, at=? WHERE id=?",
                {columnsOfRow.conversationID, columnsOfRow.at, *id});
    }
    db.exec("CREATE INDEX IF NOT EXISTS messages_conversation_at_idx ON messages(conversation_id,at)");
}

} // namespace

std::optional<qint64> refuseNewer(SQLite &db)
{
    const QList<SQLRow> version = db.rows("PRAGMA user_version");
    if (version.isEmpty() || version.first().isEmpty())
        return std::nullopt;
    const std::optional<qint64> stored = version.first().first().intValue();
    if (stored && *stored > Schema::kVersion)
        throw CorvickError(QStringLiteral("This database needs a newer Corvick version."));
    return stored;
}

void migrate(SQLite &db, const QDateTime &now, const LegacyMapping &mapping)
{
    db.exec("PRAGMA foreign_keys = ON");
    const std::optional<qint64> stored = refuseNewer(db);
    const bool earlierDesign = !db.rows("SELECT name FROM sqlite_master WHERE type='table' AND name='flags'").isEmpty();

    db.transaction([&] {
        std::optional<LegacyMapped> legacy;
        if (earlierDesign)
            legacy = readLegacyTables(db, mapping);
        for (const char *sql : kBaseTables)
            db.exec(sql);
        for (const char *sql : kIndexes)
            db.exec(sql);
        if (legacy) {
            insertLegacyRecords(db, *legacy, now);
            db.exec("INSERT INTO kv SELECT * FROM kv_v1");
        }
        addSendClaimsAndAudit(db);
        moveHeldSendsRecord(db);
        backfillMessages(db);
        // Inside the transaction, so a rolled-back migration keeps the old version too. A database
        // already at this version is left as it is: the statements above change nothing there,
        // and the transaction then commits without writing or waiting for the disk.
        if (stored != Schema::kVersion)
            db.exec("PRAGMA user_version = 5");
    });
}

void createStoreTables(SQLite &db)
{
    for (const QString &name : Schema::storeTables())
        db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + name +
                QStringLiteral("(id TEXT PRIMARY KEY, data TEXT NOT NULL)"));
}

} // namespace Corvick
