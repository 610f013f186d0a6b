// Loading: every row into memory once, counting what cannot be read, then the start-up repairs.
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Persistence/ParallelCodec.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreEvaluationStamp.hpp"

#include <algorithm>
#include <vector>

namespace Corvick {

namespace {

// Decodes the first column of each row; a failing query or row counts once and is skipped.
template <typename T> QList<T> decodeAll(SQLite &db, const char *sql, qint64 &unreadable)
{
    return ParallelCodec::readTable<T>(db, sql, unreadable, ParallelCodec::BadRow::Skip);
}

// Whether a job's stored text was written before jobs had parties, guidance or an evaluation. The
// stored text decides, not the decoded record: an absent optional field has no key.
bool predatesEvaluation(const QJsonObject &document)
{
    static const QStringList laterKeys{QStringLiteral("parties"), QStringLiteral("evaluatedAt"),
                                       QStringLiteral("evaluatedVersions"), QStringLiteral("guidance")};
    return document.value(QLatin1String("id")).isString() &&
           std::none_of(laterKeys.begin(), laterKeys.end(), [&](const QString &key) { return document.contains(key); });
}

// Gives each of these jobs (saved before jobs were evaluated) the evaluation it would have had: at
// the later of its last change and its conversations' latest activity, so its whole history is
// not new.
void stampUnevaluatedLoops(Store &store, const QList<QString> &loopIDs)
{
    EvaluationStamp::finishEach(store, loopIDs, [](const Loop &loop, const QMap<QString, QDateTime> &activity) {
        QDateTime at = loop.updatedAt;
        for (const QDateTime &time : activity)
            at = std::max(at, time);
        return at;
    });
}

} // namespace

void Store::load()
{
    if (!m_db)
        return;
    SQLite &db = *m_db;
    qint64 unreadable = 0;
    // rowid keeps ties in saved order: an upsert moves a row to the end of the table. The jobs
    // whose text predates evaluation are noted in the same pass over their documents.
    std::vector<char> predates;
    setLoops(ParallelCodec::readTable<Loop>(db, "SELECT data FROM loops ORDER BY rowid", unreadable,
                                            ParallelCodec::BadRow::Skip, &predatesEvaluation, &predates));
    QList<QString> unevaluated;
    for (qsizetype i = 0; i < m_loops.size() && size_t(i) < predates.size(); ++i)
        if (predates[size_t(i)])
            unevaluated.append(m_loops.at(i).id);
    setSteps(decodeAll<Step>(db, "SELECT data FROM steps ORDER BY created_at, rowid", unreadable));
    setRuns(decodeAll<Run>(db, "SELECT data FROM runs ORDER BY started_at DESC, rowid", unreadable));
    if (unreadable > 0)
        block(QStringLiteral("%1 record(s) in corvick.db couldn't be read. Nothing will be saved until that's fixed.")
                  .arg(unreadable));

    loadGatewayState(db);
    loadEntities(db, unreadable);
    if (unreadable > 0)
        block(QStringLiteral("Unreadable data. Nothing will be saved until fixed."));

    // What was just read is what the file holds; only the repairs below count as changes, and the
    // steps without a creation time, which every save writes with its own time.
    markSaved();
    for (const Step &step : std::as_const(m_steps)) {
        if (!step.createdAt) {
            m_changed.insert(&m_steps);
            m_stepsRows.mark(step.id);
        }
    }
    if (!m_readOnly) {
        stampUnevaluatedLoops(*this, unevaluated);
        recoverOrphanedClaims(db);
        recoverHeldSends();
    }
    repairInterruptedSends();

    const QString cursorsUnreadable = QStringLiteral("Cursors could not be read. Nothing will be saved.");
    try {
        const QList<SQLRow> rows = db.rows("SELECT value FROM kv WHERE key='cursors'");
        if (!rows.isEmpty()) {
            const auto text = rows.first().isEmpty() ? std::nullopt : rows.first().first().string();
            if (!text)
                block(cursorsUnreadable);
            else
                m_state = StoreJson::decode<Cursors>(*text);
        }
    } catch (const std::exception &) {
        block(cursorsUnreadable);
    }
}

void Store::loadSetup()
{
    if (!m_db)
        return;
    try {
        const QList<SQLRow> rows = m_db->rows("SELECT value FROM kv WHERE key='setup'");
        if (!rows.isEmpty()) {
            const auto text = rows.first().isEmpty() ? std::nullopt : rows.first().first().string();
            if (!text)
                throw CorvickError(QStringLiteral("Unreadable setup"));
            const SetupState setup = StoreJson::decode<SetupState>(*text);
            setSetupCompletedAt(setup.completedAt);
            setSetupStep(setup.step);
            // What was just read is what the row holds: no save need write it again.
            m_changed.remove(&m_setupCompletedAt);
            m_changed.remove(&m_setupStep);
            return;
        }
    } catch (const std::exception &) {
        block(QStringLiteral("Setup couldn't be read. Nothing will be saved."));
        return;
    }
    // No record yet: a folder with jobs, or with a source that has worked, was set up before.
    static const QStringList sources{QStringLiteral("imessage"), QStringLiteral("calendar"),
                                     QStringLiteral("mail"),     QStringLiteral("quo"),
                                     QStringLiteral("slack"),    QStringLiteral("basecamp")};
    const bool sourceWorked = std::any_of(m_freshness.cbegin(), m_freshness.cend(), [](const SourceFreshness &entry) {
        return entry.lastSuccessAt && sources.contains(entry.id.toLower());
    });
    if (!m_loops.isEmpty() || sourceWorked)
        setSetupCompletedAt(m_clock.now());
}

// Sends a quit interrupted: shown as failed (in a read-only store too, in memory only), each with
// one unreconciled attempt of unknown outcome for its revision; jobs caught sending turn unknown.
void Store::repairInterruptedSends()
{
    // Found first without touching the lists: detaching forty thousand steps to change none costs.
    QList<qsizetype> sending;
    for (qsizetype i = 0; i < m_steps.size(); ++i) {
        if (StepLifecycle::status(m_steps.at(i)) == StepStatus::sending)
            sending.append(i);
    }
    if (!sending.isEmpty()) {
        QList<SendAttempt> attempts = m_sendAttempts;
        editAllSteps([&](QList<Step> &steps) {
            for (const qsizetype i : sending) {
                Step &step = steps[i];
                StepLifecycle::settle(step, StepStatus::failed);
                step.error = closedWhileSendingSentence();
                if (!hasOpenUnknownAttempt(attempts, step)) {
                    SendAttempt attempt = SendAttempt::make(step.id, step.revision, std::nullopt, SendOutcome::unknown,
                                                            closedWhileSendingSentence());
                    attempt.at = m_clock.now();
                    attempts.append(attempt);
                }
            }
        });
        setSendAttempts(attempts);
    }
    if (std::any_of(m_loops.cbegin(), m_loops.cend(),
                    [](const Loop &loop) { return loop.sendStatus == QLatin1String("sending"); })) {
        editAllLoops([](QList<Loop> &loops) {
            for (Loop &loop : loops) {
                if (loop.sendStatus == QLatin1String("sending"))
                    loop.sendStatus = QStringLiteral("unknown");
            }
        });
    }
}

} // namespace Corvick
