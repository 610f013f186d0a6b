// Saving: everything in one immediate transaction, or nothing.
#include "CorvickCore/Persistence/DanglingReferences.hpp"
#include "CorvickCore/Persistence/ParallelCodec.hpp"
#include "CorvickCore/Persistence/UnchangedRows.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLog.hpp"
#include "PolicyKit/Vocabulary.hpp"

#include <QPointer>
#include <QScopeGuard>
#include <qcoro/qcorofuture.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>

namespace Corvick {

bool Store::save(std::optional<ClaimUpdate> claimUpdate, const std::optional<AuditRow> &auditRow)
{
    return saveWith(claimUpdate, auditRow, nullptr);
}

bool Store::saveClaiming(const SendClaim &claim, const std::optional<AuditRow> &auditRow)
{
    return saveWith(std::nullopt, auditRow, &claim);
}

bool Store::saveWith(const std::optional<ClaimUpdate> &claimUpdate, const std::optional<AuditRow> &auditRow,
                     const SendClaim *newClaim)
{
    settleSave();
    const std::shared_ptr<SavePlan> plan = planSave(claimUpdate || auditRow || newClaim);
    if (!plan)
        return false;
    return saveInPlace(*plan, newClaim != nullptr, [&](SQLite &db) {
        // A claim that is refused stops the save before anything else is written.
        if (newClaim)
            insertClaim(db, *newClaim);
        if (auditRow)
            audit(auditRow->stepID, auditRow->decision, auditRow->reasons, auditRow->request, auditRow->requestHash);
        if (claimUpdate)
            finishClaim(claimUpdate->key, claimUpdate->state);
    });
}

bool Store::saveInPlace(SavePlan &plan, bool claiming, const std::function<void(SQLite &)> &first)
{
    try {
        writeSave(*m_db, plan, first);
    } catch (const PolicyKit::PolicyError &refused) {
        // Only the new claim throws this: a key already held is the caller's answer, not a
        // failure of the save.
        if (claiming && refused.code() == PolicyKit::PolicyError::Code::IdempotentReplay) {
            for (const QString &line : std::as_const(plan.notes))
                log(line);
            m_messageIndex.restoreChanges(plan.messages);
            throw;
        }
        return finishSave(plan, std::current_exception());
    } catch (const std::exception &) {
        return finishSave(plan, std::current_exception());
    }
    return finishSave(plan, nullptr);
}

QCoro::Task<bool> Store::saveOffMain(qsizetype rowsInPlace)
{
    settleSave();
    const std::shared_ptr<SavePlan> plan = planSave(false);
    if (!plan)
        co_return false;
    // A short save is over sooner than a thread would take it up, and lets nothing run meanwhile.
    if (plan->rows < rowsInPlace)
        co_return saveInPlace(*plan, false, {});
    // The write runs on the save's thread; its bookkeeping stays on this one.
    const QFuture<std::exception_ptr> done = m_offMainSave.start(plan, [this, plan] { writeSave(*m_db, *plan, {}); });
    const QPointer<Store> self(this);
    co_await done;
    // Whatever changed a record, saved or used the database meanwhile settled it already.
    if (self && self->m_offMainSave.runs(plan))
        self->settleSaveUnderWay();
    co_return plan->committed;
}

void Store::settleSaveUnderWay()
{
    const auto [plan, failure] = m_offMainSave.take();
    finishSave(*plan, failure);
}

std::shared_ptr<SavePlan> Store::planSave(bool callerRows)
{
    if (m_readOnly || !m_db)
        return nullptr;
    checkScheduledSends();
    auto plan = std::make_shared<SavePlan>();
    // A save that changes only the sources' health rows commits without waiting for the disk: the
    // next check writes them again, and losing the last ones to a power cut loses nothing the
    // owner did or the system promised. The log stays consistent either way, and the next waiting
    // commit makes these rows lasting too. Whether nothing else changed is known for certain only
    // once the rows are written, so a save that finds more is rolled back and written again
    // waiting for the disk.
    // The fields a save may find changed and still be one: the health, and what no table holds.
    const std::array<const void *, 4> healthFields{&m_freshness, &m_lastCheck, &m_checking, &m_paused};
    plan->healthOnly = !callerRows && !m_rewriteAll && m_messageIndex.pendingCount() == 0 &&
                       std::all_of(m_changed.cbegin(), m_changed.cend(), [&healthFields](const void *field) {
                           return std::find(healthFields.cbegin(), healthFields.cend(), field) != healthFields.cend();
                       });
    plan->now = m_clock.now();
    plan->loopRows = m_loopsRows.positions([this](const QString &id) { return loopsPosition(id); });
    plan->stepRows = m_stepsRows.positions([this](const QString &id) { return stepsPosition(id); });
    plan->attemptRows = m_sendAttemptsRows.positions([this](const QString &id) { return sendAttemptsPosition(id); });
    // A record that does not encode fails the save inside the transaction, as any other does.
    try {
        plan->settings = settingRows();
    } catch (...) {
        plan->unwritable = std::current_exception();
    }
    plan->messages = m_messageIndex.takeChanges();
    // The rows the save writes, roughly: those of the lists it writes whole or row by row.
    const auto listRows = [this](const void *field, bool whole, qsizetype size, qsizetype marked) {
        return unchanged(field) ? 0 : (m_rewriteAll || whole ? size : marked);
    };
    plan->rows =
        plan->messages.count() + listRows(&m_loops, m_loopsRows.all(), m_loops.size(), plan->loopRows.size()) +
        listRows(&m_steps, m_stepsRows.all(), m_steps.size(), plan->stepRows.size()) +
        listRows(&m_sendAttempts, m_sendAttemptsRows.all(), m_sendAttempts.size(), plan->attemptRows.size()) +
        listRows(&m_heldSends, m_heldSendTracking.writeAll(), m_heldSends.size(), m_heldSendTracking.rowsMarked()) +
        listRows(&m_runs, true, m_runs.size(), 0) + listRows(&m_conversations, true, m_conversations.size(), 0) +
        listRows(&m_endpoints, true, m_endpoints.size(), 0);
    plan->memory = m_memory;
    plan->questions = m_questions;
    plan->frames = m_frames;
    plan->connectorStates = m_connectorStates;
    m_committed.skipIn(*plan);
    return plan;
}

void Store::writeSave(SQLite &db, SavePlan &plan, const std::function<void(SQLite &)> &first) const
{
    // A save that rewrites a large table keeps its pages and the old rows' in memory (64 MB at
    // most) instead of spilling them mid-transaction. Between saves the cache is SQLite's own
    // 2 MB: the store holds every record itself, and the pages the opening read or a save wrote
    // would otherwise stay in memory beside them for the life of the process. Like the level
    // below, setting the size touches no file; the restoring one must not throw.
    const auto smallCache =
        qScopeGuard([&db] { sqlite3_exec(db.handle(), "PRAGMA cache_size = -2000", nullptr, nullptr, nullptr); });
    db.exec("PRAGMA cache_size = -65536");
    for (bool written = false; !written;) {
        // Setting the level touches no file; the restoring one cannot fail but must not throw.
        const auto waitForDisk = qScopeGuard([&db, healthOnly = plan.healthOnly] {
            if (healthOnly)
                sqlite3_exec(db.handle(), "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        });
        if (plan.healthOnly)
            db.exec("PRAGMA synchronous = NORMAL");
        db.exec("BEGIN IMMEDIATE");
        try {
            const qint64 changesBefore = sqlite3_total_changes64(db.handle());
            if (first)
                first(db);
            if (plan.unwritable)
                std::rethrow_exception(plan.unwritable);
            writeAll(db, plan);
            const qint64 healthRows = unchanged(&m_freshness) ? 0 : m_freshness.size();
            if (plan.healthOnly && sqlite3_total_changes64(db.handle()) - changesBefore != healthRows) {
                db.rollbackQuietly();
                plan.healthOnly = false;
                continue;
            }
            commitRepairingReferences(db, [&plan](const QString &line) { plan.notes.append(line); });
            written = true;
        } catch (...) {
            db.rollbackQuietly();
            throw;
        }
    }
}

bool Store::finishSave(SavePlan &plan, std::exception_ptr failure)
{
    for (const QString &line : std::as_const(plan.notes))
        log(line);
    plan.notes.clear();
    if (failure) {
        m_messageIndex.restoreChanges(plan.messages);
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            noteSaveFailure(error);
        }
        return false;
    }
    qCDebug(storeLog).nospace() << "saved: " << m_changed.size() << " kinds of record changed, "
                                << plan.messages.count() << " messages written"
                                << (plan.healthOnly ? " (sources' health only, not waiting for the disk)" : "");
    m_lastMessageWriteCount = plan.messages.count();
    m_lastSaveFailed = false;
    // A step without a creation time takes the time of every save, so its rows stay to be written.
    QStringList undated;
    if (!unchanged(&m_steps)) {
        if (m_rewriteAll || m_stepsRows.all()) {
            for (const Step &step : std::as_const(m_steps))
                if (!step.createdAt)
                    undated.append(step.id);
        } else {
            for (const QString &id : m_stepsRows.ids())
                if (const auto position = stepsPosition(id); position && !m_steps.at(*position).createdAt)
                    undated.append(id);
        }
    }
    markSaved();
    m_committed.note(plan);
    for (const QString &id : std::as_const(undated))
        m_stepsRows.mark(id);
    if (!undated.isEmpty())
        m_changed.insert(&m_steps);
    m_rewriteAll = false;
    plan.committed = true;
    return true;
}

void Store::markSaved()
{
    m_changed.clear();
    m_heldSendTracking.written();
    m_loopsRows.clear();
    m_stepsRows.clear();
    m_sendAttemptsRows.clear();
}

namespace {

// Whether the table holds a row for each of these records, by id, in list order, and no other.
template <typename T> bool holdsRowsOf(SQLite &db, const char *idsInOrder, const QList<T> &records)
{
    qsizetype position = 0;
    bool same = true;
    db.eachRow(idsInOrder, {}, [&](const SQLRowView &row) {
        if (!same)
            return;
        const std::optional<QByteArray> id = row.utf8(0);
        same = id && position < records.size() && records.at(position).id == QString::fromUtf8(*id);
        ++position;
    });
    return same && position == records.size();
}

// Writes the job's conversation rows, each once; a conversation the job names twice is noted.
void insertConversationsOf(SQLite &db, const Loop &loop, QStringList &notes)
{
    insertPairsOnce(
        db, "INSERT INTO loop_conversations VALUES (?,?)", loop.id, loop.conversationIDs, [&](const QString &repeated) {
            notes.append(
                QStringLiteral("save wrote the repeated conversation %1 of job %2 once").arg(repeated, loop.id));
        });
}

} // namespace

// A row is updated where it stands, keeping its place among the rows (the order jobs are read back
// in); a record appended since has no row yet and gets one at the end.
void Store::writeChangedLoops(SQLite &db, const QList<qsizetype> &positions, QStringList &notes) const
{
    for (const qsizetype position : positions) {
        const Loop &loop = m_loops.at(position);
        const QString text = StoreJson::json(loop);
        db.exec("UPDATE loops SET status=?, updated_at=?, person_id=?, project_id=?, place_id=?, data=? WHERE id=?",
                {toWord(loop.status), loop.updatedAt, loop.personID, loop.projectID, loop.placeID, text, loop.id});
        if (db.changes() == 0)
            db.exec("INSERT INTO loops (id, status, updated_at, person_id, project_id, place_id, data) VALUES "
                    "(?, ?, ?, ?, ?, ?, ?)",
                    {loop.id, toWord(loop.status), loop.updatedAt, loop.personID, loop.projectID, loop.placeID, text});
        db.exec("DELETE FROM loop_conversations WHERE loop_id=?", {loop.id});
        insertConversationsOf(db, loop, notes);
    }
}

void Store::updateLoopsInPlace(SQLite &db, QStringList &notes) const
{
    ParallelCodec::encodeInSlices(m_loops, [&](qsizetype i, const QString &text) {
        const Loop &loop = m_loops.at(i);
        db.exec("UPDATE loops SET status=?, updated_at=?, person_id=?, project_id=?, place_id=?, data=? WHERE id=?",
                {toWord(loop.status), loop.updatedAt, loop.personID, loop.projectID, loop.placeID, text, loop.id});
    });
    // The jobs' conversations as stored; a job's rows are written again only where they differ
    // from its conversations (or it names one twice, which writing reports).
    QHash<QString, QStringList> stored;
    db.eachRow("SELECT loop_id, conversation_id FROM loop_conversations", {}, [&stored](const SQLRowView &row) {
        const std::optional<QByteArray> loopID = row.utf8(0);
        const std::optional<QByteArray> conversationID = row.utf8(1);
        if (loopID && conversationID)
            stored[QString::fromUtf8(*loopID)].append(QString::fromUtf8(*conversationID));
    });
    for (const Loop &loop : m_loops) {
        const QStringList &had = stored[loop.id];
        const QSet<QString> named(loop.conversationIDs.cbegin(), loop.conversationIDs.cend());
        if (named.size() == loop.conversationIDs.size() && had.size() == named.size() &&
            std::all_of(had.cbegin(), had.cend(), [&named](const QString &id) { return named.contains(id); }))
            continue;
        db.exec("DELETE FROM loop_conversations WHERE loop_id=?", {loop.id});
        insertConversationsOf(db, loop, notes);
    }
}

void Store::writeChangedSteps(SQLite &db, const QList<qsizetype> &positions, const QDateTime &now) const
{
    for (const qsizetype position : positions) {
        const Step &step = m_steps.at(position);
        const QString text = StoreJson::json(step);
        const SQLArg createdAt(step.createdAt.value_or(now));
        db.exec("UPDATE steps SET loop_id=?, status=?, created_at=?, conversation_id=?, data=? WHERE id=?",
                {step.loopID, step.status, createdAt, step.conversationID, text, step.id});
        if (db.changes() == 0)
            db.exec(
                "INSERT INTO steps (id, loop_id, status, created_at, conversation_id, data) VALUES (?, ?, ?, ?, ?, ?)",
                {step.id, step.loopID, step.status, createdAt, step.conversationID, text});
    }
}

void Store::noteSaveFailure(const std::exception &error)
{
    const auto *own = dynamic_cast<const Error *>(&error);
    const QString text = own ? own->message() : QString::fromUtf8(error.what());
    m_lastSaveFailed = true;
    setLastError(QStringLiteral("Couldn't save corvick.db: ") + text);
    log(QStringLiteral("save failed: ") + text);
    qCDebug(storeLog).noquote() << "save rolled back:" << text;
}

void Store::writeAll(SQLite &db, SavePlan &plan) const
{
    persistGatewayState(db, plan);
    persistEntities(db, plan);

    // A table is rewritten whole when its records changed; an unchanged one already holds exactly
    // these rows. Jobs and steps changed only record by record (see CORVICK_RECORDS) have just
    // those rows written. Runs follow the jobs too (their job reference depends on which jobs
    // exist): they are written when the jobs' table is, or a job was added. Steps without a
    // creation time take the time of every save (they stay marked changed, see `save`).
    const bool changedLoops = !unchanged(&m_loops);
    const bool changedSteps = !unchanged(&m_steps);
    // Jobs changed as a whole list (every job given a field at once, say) whose table holds a row
    // for each of them, in list order, are updated where their rows stand: a table rewritten
    // would check each deleted row against the steps and runs naming it, and write the runs and
    // the jobs' conversations again, all to end as it began but for the jobs' own columns.
    const bool wholeLoops = changedLoops && (m_rewriteAll || m_loopsRows.all());
    const bool updateLoops =
        wholeLoops && !m_rewriteAll && holdsRowsOf(db, "SELECT id FROM loops ORDER BY rowid", m_loops);
    const bool writeLoops = wholeLoops && !updateLoops;
    const bool writeSteps = changedSteps && (m_rewriteAll || m_stepsRows.all());
    const bool writeRuns = writeLoops || (changedLoops && !updateLoops && m_loopsRows.grown()) || !unchanged(&m_runs);
    if (writeSteps)
        db.exec("DELETE FROM steps");
    if (writeRuns)
        db.exec("DELETE FROM runs");
    if (writeLoops)
        db.exec("DELETE FROM loops");
    // Runs name only jobs that exist, so writing them needs the jobs' ids; a save that writes
    // neither jobs nor runs skips the walk (writing jobs implies writing runs).
    QSet<QString> loopIDs;
    if (writeRuns) {
        loopIDs.reserve(m_loops.size());
        for (const Loop &loop : std::as_const(m_loops))
            loopIDs.insert(loop.id);
    }
    if (writeLoops)
        ParallelCodec::encodeInSlices(m_loops, [&](qsizetype i, const QString &text) {
            const Loop &loop = m_loops.at(i);
            db.exec("INSERT INTO loops (id, status, updated_at, person_id, project_id, place_id, data) VALUES "
                    "(?, ?, ?, ?, ?, ?, ?)",
                    {loop.id, toWord(loop.status), loop.updatedAt, loop.personID, loop.projectID, loop.placeID, text});
        });
    const QDateTime &now = plan.now;
    if (writeSteps)
        ParallelCodec::encodeInSlices(m_steps, [&](qsizetype i, const QString &text) {
            const Step &step = m_steps.at(i);
            db.exec(
                "INSERT INTO steps (id, loop_id, status, created_at, conversation_id, data) VALUES (?, ?, ?, ?, ?, ?)",
                {step.id, step.loopID, step.status, step.createdAt.value_or(now), step.conversationID, text});
        });
    if (writeRuns)
        ParallelCodec::encodeInSlices(m_runs, [&](qsizetype i, const QString &text) {
            const Run &run = m_runs.at(i);
            // A run outlives its job: it is written without the reference rather than failing the save.
            db.exec(
                "INSERT INTO runs (id, loop_id, state, started_at, data) VALUES (?, ?, ?, ?, ?)",
                {run.id, loopIDs.contains(run.loopID) ? SQLArg(run.loopID) : SQLArg(), run.state, run.startedAt, text});
        });
    if (updateLoops)
        updateLoopsInPlace(db, plan.notes);
    else if (changedLoops && !writeLoops)
        writeChangedLoops(db, plan.loopRows, plan.notes);
    if (changedSteps && !writeSteps)
        writeChangedSteps(db, plan.stepRows, now);
    if (writeLoops) {
        db.exec("DELETE FROM loop_conversations");
        for (const Loop &loop : m_loops) {
            insertConversationsOf(db, loop, plan.notes);
        }
    }
}

} // namespace Corvick
