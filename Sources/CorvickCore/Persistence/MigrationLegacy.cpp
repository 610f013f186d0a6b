// The earlier design's import inside the migration and the message backfill's decoding.
#include "CorvickCore/Domain/Cursors.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Legacy/Legacy.hpp"
#include "CorvickCore/Legacy/LegacyMapper.hpp"
#include "CorvickCore/Persistence/MigrationSteps.hpp"
#include "CorvickCore/Support/StoreJson.hpp"

namespace Corvick {

namespace {

QStringList documentsOf(SQLite &db, const char *sql, const char *unreadable)
{
    QStringList texts;
    for (const SQLRow &row : db.rows(sql)) {
        const auto text = row.isEmpty() ? std::nullopt : row.first().string();
        if (!text)
            throw CorvickError(QString::fromLatin1(unreadable));
        texts.append(*text);
    }
    return texts;
}

} // namespace

MessageColumns messageColumns(const QString &json)
{
    const LedgerMessage message = StoreJson::decode<LedgerMessage>(json);
    return {message.conversationID, message.at};
}

LegacyMapped readLegacyTables(SQLite &db, const LegacyMapping &mapping)
{
    const QStringList flags = documentsOf(db, "SELECT data FROM flags", "Unreadable flags row");
    const QStringList approvals = documentsOf(db, "SELECT data FROM approvals", "Unreadable approvals row");
    QList<Run> runs;
    for (const QString &text : documentsOf(db, "SELECT data FROM runs", "Unreadable runs row"))
        runs.append(StoreJson::decode<Run>(text));
    const QList<SQLRow> cursors = db.rows("SELECT value FROM kv WHERE key='cursors'");
    if (!cursors.isEmpty()) {
        const auto text = cursors.first().isEmpty() ? std::nullopt : cursors.first().first().string();
        if (!text)
            throw CorvickError(QStringLiteral("Unreadable cursors"));
        (void)StoreJson::decode<Cursors>(*text); // only checked: the row itself is carried over
    }
    LegacyMapped mapped = mapping(flags, approvals, runs);
    for (const char *sql : {"ALTER TABLE flags RENAME TO flags_v1", "ALTER TABLE approvals RENAME TO approvals_v1",
                            "ALTER TABLE runs RENAME TO runs_v1", "ALTER TABLE kv RENAME TO kv_v1"})
        db.exec(sql);
    return mapped;
}

void insertLegacyRecords(SQLite &db, const LegacyMapped &mapped, const QDateTime &now)
{
    for (const Endpoint &endpoint : mapped.endpoints)
        db.exec("INSERT INTO endpoints VALUES (?, ?)", {endpoint.id, StoreJson::json(endpoint)});
    for (const Conversation &conversation : mapped.conversations)
        db.exec("INSERT INTO conversations VALUES (?, ?)", {conversation.id, StoreJson::json(conversation)});
    QSet<QString> loopIDs;
    for (const Loop &loop : mapped.loops) {
        loopIDs.insert(loop.id);
        db.exec("INSERT INTO loops (id,status,updated_at,data) VALUES (?,?,?,?)",
                {loop.id, toWord(loop.status), loop.updatedAt, StoreJson::json(loop)});
    }
    for (const Step &step : mapped.steps) {
        db.exec("INSERT INTO steps (id,loop_id,status,created_at,data) VALUES (?,?,?,?,?)",
                {step.id, step.loopID, step.status, step.createdAt.value_or(now), StoreJson::json(step)});
    }
    for (const Run &run : mapped.runs) {
        db.exec("INSERT INTO runs (id,loop_id,state,started_at,data) VALUES (?,?,?,?,?)",
                {run.id, loopIDs.contains(run.loopID) ? SQLArg(run.loopID) : SQLArg(), run.state, run.startedAt,
                 StoreJson::json(run)});
    }
}

const LegacyMapping &legacyMapping()
{
    static const LegacyMapping mapping = [](const QStringList &flagTexts, const QStringList &approvalTexts,
                                            const QList<Run> &runs) {
        QList<Legacy::Flag> flags;
        for (const QString &text : flagTexts)
            flags.append(StoreJson::decode<Legacy::Flag>(text));
        QList<Legacy::Proposal> proposals;
        for (const QString &text : approvalTexts)
            proposals.append(StoreJson::decode<Legacy::Proposal>(text));
        // Records whose identifier was taken by an earlier one are left out (first one wins), so
        // the plain inserts never meet a repeated identifier.
        LegacyMapper::Mapped mapped = LegacyMapper::map(flags, proposals, runs, true);
        return LegacyMapped{std::move(mapped.loops), std::move(mapped.steps), std::move(mapped.runs),
                            std::move(mapped.conversations), std::move(mapped.endpoints)};
    };
    return mapping;
}

} // namespace Corvick
