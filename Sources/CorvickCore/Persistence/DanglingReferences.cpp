// Repairs of dangling references found by SQLite's own foreign-key check at commit.
#include "CorvickCore/Persistence/DanglingReferences.hpp"

#include <QSet>

namespace Corvick {

namespace {

// Every reference the schema declares, with the constant statements that repair it. Table and
// column names never come from data: the check's answer only selects a row of this list.
struct Repair
{
    const char *table;
    const char *column;
    const char *describe; // SELECT of the row's own key by rowid, for the log
    const char *fix;      // by rowid
};

const Repair kRepairs[] = {
    {"loops", "person_id", "SELECT id FROM loops WHERE rowid=?", "UPDATE loops SET person_id=NULL WHERE rowid=?"},
    {"loops", "project_id", "SELECT id FROM loops WHERE rowid=?", "UPDATE loops SET project_id=NULL WHERE rowid=?"},
    {"loops", "place_id", "SELECT id FROM loops WHERE rowid=?", "UPDATE loops SET place_id=NULL WHERE rowid=?"},
    {"steps", "loop_id", "SELECT id FROM steps WHERE rowid=?", "UPDATE steps SET loop_id=NULL WHERE rowid=?"},
    {"steps", "conversation_id", "SELECT id FROM steps WHERE rowid=?",
     "UPDATE steps SET conversation_id=NULL WHERE rowid=?"},
    {"runs", "loop_id", "SELECT id FROM runs WHERE rowid=?", "UPDATE runs SET loop_id=NULL WHERE rowid=?"},
    {"send_attempts", "step_id", "SELECT id FROM send_attempts WHERE rowid=?",
     "UPDATE send_attempts SET step_id=NULL WHERE rowid=?"},
    {"places", "project_id", "SELECT id FROM places WHERE rowid=?", "UPDATE places SET project_id=NULL WHERE rowid=?"},
    {"playbooks", "project_id", "SELECT id FROM playbooks WHERE rowid=?",
     "UPDATE playbooks SET project_id=NULL WHERE rowid=?"},
    {"relationships", "person_id", "SELECT id FROM relationships WHERE rowid=?",
     "UPDATE relationships SET person_id=NULL WHERE rowid=?"},
    {"relationships", "project_id", "SELECT id FROM relationships WHERE rowid=?",
     "UPDATE relationships SET project_id=NULL WHERE rowid=?"},
    {"relationships", "place_id", "SELECT id FROM relationships WHERE rowid=?",
     "UPDATE relationships SET place_id=NULL WHERE rowid=?"},
    // A link row is nothing but its two references: a dangling one is dropped.
    {"conversation_participants", "conversation_id",
     "SELECT conversation_id || ' ' || endpoint_id FROM conversation_participants WHERE rowid=?",
     "DELETE FROM conversation_participants WHERE rowid=?"},
    {"conversation_participants", "endpoint_id",
     "SELECT conversation_id || ' ' || endpoint_id FROM conversation_participants WHERE rowid=?",
     "DELETE FROM conversation_participants WHERE rowid=?"},
    {"loop_conversations", "loop_id", "SELECT loop_id || ' ' || conversation_id FROM loop_conversations WHERE rowid=?",
     "DELETE FROM loop_conversations WHERE rowid=?"},
    {"loop_conversations", "conversation_id",
     "SELECT loop_id || ' ' || conversation_id FROM loop_conversations WHERE rowid=?",
     "DELETE FROM loop_conversations WHERE rowid=?"},
};

const Repair *findRepair(SQLite &db, const QString &table, qint64 foreignKeyID)
{
    for (const Repair &repair : kRepairs) {
        if (table != QLatin1String(repair.table))
            continue;
        // foreign_key_list names the child column of each key id; match it to a known repair.
        for (const SQLRow &key : db.rows("SELECT id, \"from\" FROM pragma_foreign_key_list(?)", {table})) {
            if (key.value(0).intValue() == foreignKeyID && key.value(1).string() == QLatin1String(repair.column))
                return &repair;
        }
    }
    return nullptr;
}

} // namespace

void insertPairsOnce(SQLite &db, const char *sql, const QString &owner, const QStringList &others,
                     const std::function<void(const QString &)> &repeated)
{
    QSet<QString> written;
    for (const QString &other : others) {
        if (written.contains(other)) {
            repeated(other);
            continue;
        }
        written.insert(other);
        db.exec(sql, {owner, other});
    }
}

void commitRepairingReferences(SQLite &db, const std::function<void(const QString &)> &log)
{
    try {
        db.exec("COMMIT");
        return;
    } catch (const CorvickError &) {
        if (!db.inTransaction())
            throw;
        const QList<SQLRow> violations = db.rows("PRAGMA foreign_key_check");
        if (violations.isEmpty())
            throw;
        for (const SQLRow &violation : violations) {
            const QString table = violation.value(0).string().value_or(QString());
            const auto rowid = violation.value(1).intValue();
            const QString parent = violation.value(2).string().value_or(QString());
            const Repair *repair = rowid ? findRepair(db, table, violation.value(3).intValue().value_or(-1)) : nullptr;
            if (!repair)
                throw;
            const QList<SQLRow> described = db.rows(repair->describe, {*rowid});
            const QString row =
                described.isEmpty() ? QString() : described.first().value(0).string().value_or(QString());
            db.exec(repair->fix, {*rowid});
            log(QStringLiteral("save dropped a dangling reference: %1 %2 named a missing %3 row in %4")
                    .arg(table, row, parent, QLatin1String(repair->column)));
        }
    }
    db.exec("COMMIT");
}

} // namespace Corvick
