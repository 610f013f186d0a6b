// The check cycle's frame: guards, working values, the order of the steps and the closing
// bookkeeping.
#include "Corvick/Engine/EngineCycle.hpp"

#include "Corvick/Engine/EngineLog.hpp"
#include "Corvick/Engine/EngineOutcome.hpp"
#include "CorvickCore/Ledger/LoopFreshness.hpp"
#include "CorvickCore/Persistence/ConfigFile.hpp"
#include "CorvickCore/Platform/QuoKey.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QThread>

#include <algorithm>

namespace Corvick {

// Named, not in the anonymous namespace: the cycle's coroutine frame holds it.
namespace EngineCycleFile {

// Clears `running`, then `checking`, however the cycle ends, unless the engine is gone.
struct RunningFlags
{
    QPointer<Engine> engine;
    Store *store;
    bool *running;
    ~RunningFlags()
    {
        if (!engine)
            return;
        *running = false;
        store->setChecking(false);
    }
};

} // namespace EngineCycleFile

namespace {

const QString phoneLineKeyGone = QStringLiteral(
    "The phone line has no API key any more. Enter it in setup's Your accounts: Settings, then Fix beside Quo.");

QDateTime lookbackFrom(const QDateTime &now, qint64 hours)
{
    // Kept inside QDateTime's range whatever the configuration holds.
    const double millis = std::clamp(static_cast<double>(hours) * -3600.0 * 1000.0, -1e15, 1e15);
    return now.addMSecs(static_cast<qint64>(millis));
}

} // namespace

QCoro::Task<void> Engine::cycle()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Guards and start run without a suspension, so two calls can never both pass.
    if (!canRun())
        co_return;
    if (m_store.readOnlyReason()) {
        qDebug(engineLog).noquote() << "check skipped: the store is read-only";
        m_store.setLastError(m_store.readOnlyReason());
        co_return;
    }
    if (m_running) {
        qDebug(engineLog).noquote() << "check skipped: one is running";
        co_return;
    }
    if (m_store.paused() || m_store.isDemoData()) {
        qDebug(engineLog).noquote() << "check skipped: paused or demo data";
        co_return;
    }

    Cycle values;
    values.engine = this;
    values.startGeneration = m_wakeGeneration;
    values.start = m_store.clock().now();
    m_running = true;
    m_store.setChecking(true);
    EngineCycleFile::RunningFlags flags{values.engine, &m_store, &m_running};
    qDebug(engineLog).noquote() << "check started";
    try {
        co_await runCycle(values);
    } catch (const EngineGone &) {
        // The engine went away during a suspension; nothing of it may be touched.
    } catch (...) {
        // Every step catches its own failures; reaching here is a fault, logged for the trace.
        qWarning(engineLog) << "check cycle failed:" << describeError(std::current_exception());
    }
}

void Engine::notePlainTextPhoneLineKey(bool lineOn)
{
    // The phone line's record carries the notice on Today while the key stays in the file.
    const std::optional<QString> note = QuoKey::plainTextNotice(m_store.filePath(ConfigFile::name));
    m_store.editFreshness([&](QList<SourceFreshness> &records) {
        auto record = std::find_if(records.begin(), records.end(),
                                   [](const SourceFreshness &entry) { return entry.id == u"quo"; });
        if (record == records.end()) {
            if (!note || !lineOn)
                return;
            records.append(SourceFreshness{QStringLiteral("quo"), {}, {}, {}, {}});
            record = records.end() - 1;
        }
        record->collectionNote = note;
    });
}

void Engine::noteKeylessPhoneLine()
{
    // A line switched on without a key is not read. One that was read before has stopped: its
    // record says so and where the key goes. One never read was skipped in setup, not broken:
    // Settings says it is not connected yet, and an error left on its record goes.
    const QList<SourceFreshness> &records = m_store.freshness();
    const auto record = std::find_if(records.cbegin(), records.cend(), [](const SourceFreshness &entry) {
        return SourceFreshness::sameSource(entry.id, QStringLiteral("quo"));
    });
    if (record == records.cend())
        return;
    if (record->lastSuccessAt) {
        m_store.recordFreshness(QStringLiteral("quo"), phoneLineKeyGone);
        return;
    }
    if (!record->lastError)
        return;
    m_store.editFreshness([](QList<SourceFreshness> &entries) {
        for (SourceFreshness &entry : entries) {
            if (SourceFreshness::sameSource(entry.id, QStringLiteral("quo"))) {
                entry.lastError.reset();
                entry.lastErrorAt.reset();
            }
        }
    });
}

const Engine::Cycle::Standing *Engine::Cycle::standingOf(const QString &loopID, qsizetype position) const
{
    if (position >= 0 && std::size_t(position) < standing.size() && standing[std::size_t(position)].id == loopID)
        return &standing[std::size_t(position)];
    if (!m_standingAt) {
        m_standingAt.emplace();
        m_standingAt->reserve(qsizetype(standing.size()));
        for (std::size_t i = 0; i < standing.size(); ++i)
            m_standingAt->insert(standing[i].id, qsizetype(i));
    }
    const auto found = m_standingAt->constFind(loopID);
    return found == m_standingAt->cend() ? nullptr : &standing[std::size_t(*found)];
}

QCoro::Task<void> Engine::runCycle(Cycle &cycle)
{
    m_modelTimedOut = false;
    if (m_parts.triage)
        m_parts.triage->advanceWaits(m_store, m_store.clock().now());
    cycle.config = m_store.config();
    if (const std::optional<QString> problem = m_store.configProblem())
        cycle.errors.append(*problem);
    // Switched off, the phone line's key is not even read (a locked keyring would fail every check).
    if (m_parts.phoneLineKey && cycle.config.quo) {
        QCoro::Task<std::optional<QString>> key = m_parts.phoneLineKey();
        cycle.config.quoApiKey = co_await std::move(key);
        ensureAlive(cycle.engine);
        notePlainTextPhoneLineKey(cycle.config.quo);
    }
    if (cycle.config.quo && !m_parts.messageCollector && (!cycle.config.quoApiKey || cycle.config.quoApiKey->isEmpty()))
        noteKeylessPhoneLine();
    cycle.lookbackStart = lookbackFrom(m_store.clock().now(), cycle.config.lookbackHours);
    cycle.saved = m_store.state();
    cycle.standing.reserve(std::size_t(m_store.loops().size()));
    for (const Loop &loop : m_store.loops())
        cycle.standing.push_back({loop.id, loop.status, loop.snoozedUntil});
    cycle.firstRun = !cycle.saved.initialized;
    m_store.loadProjects();
    for (const SourceFreshness &record : m_store.freshness()) {
        if (record.id == u"projects" && record.lastError)
            cycle.errors.append(*record.lastError);
    }
    cycle.working = m_store.state();
    qDebug(engineLog).noquote() << "projects read; looking back to" << cycle.lookbackStart.toString(Qt::ISODate);

    cycle.readings = readers(cycle);
    if (m_parts.messageCollector) {
        QCoro::Task<QList<ThreadCtx>> collect = m_parts.messageCollector();
        Outcome<QList<ThreadCtx>> outcome = co_await attempt(std::move(collect));
        ensureAlive(cycle.engine);
        if (outcome.value) {
            cycle.collected = std::move(*outcome.value);
            cycle.messageCheck = true;
        } else {
            cycle.errors.append(QStringLiteral("Messages: ") + describeError(outcome.error));
            cycle.messageCheck = false;
        }
        cycle.firstRun = !cycle.saved.initialized;
    } else {
        co_await readSources(cycle, ReadStep::messages);
        co_await refreshOpenJobs(cycle);
        co_await nameKnownSenders(cycle);
        // A phone line switched on that cannot be read may hold replies this cycle has not seen.
        if (cycle.config.quo && !quoSource(cycle.config))
            cycle.messageCheck = false;
    }

    co_await readSources(cycle, ReadStep::workApps);

    if (!recordAndMatch(cycle))
        co_return; // the early end: the store reports why its save failed
    co_await resolveContext(cycle);
    co_await triageAndApply(cycle);
    co_await readSources(cycle, ReadStep::calendar);

    // Every open job's freshness against one state of the lists, then the stale ones queued: each
    // conversation's latest time is worked out once for all jobs (and kept while the conversations
    // stay as they are), and while the jobs stay as they are too, only the jobs whose answer may
    // have changed are asked again.
    if (!m_conversationTimes)
        m_conversationTimes = LoopLedger::ConversationTimes::of(m_store.conversations());
    QStringList stale;
    {
        const LoopLedger::FreshnessCheck freshness(*m_conversationTimes, m_store.endpoints(), m_store.projects(),
                                                   m_store.conversationIndex());
        const QList<Loop> &loops = m_store.loops();
        if (!m_freshnessAsked) {
            QList<qsizetype> asked;
            for (qsizetype i = 0; i < loops.size(); ++i) {
                const Loop &loop = loops.at(i);
                if (loop.status == Loop::Status::open &&
                    (LoopLedger::FreshnessCheck::readsParties(loop) || !freshness.isFresh(loop)))
                    asked.append(i);
            }
            m_freshnessAsked = std::move(asked);
        }
        for (const qsizetype i : std::as_const(*m_freshnessAsked)) {
            if (!freshness.isFresh(loops.at(i)))
                stale.append(loops.at(i).id);
        }
    }
    qDebug(engineLog).noquote() << "freshness:" << stale.size() << "open jobs moved on, queued for another look";
    renotify(cycle.config);
    co_await closeCycle(cycle, std::move(stale));
}

QCoro::Task<void> Engine::closeCycle(Cycle &cycle, QStringList stale)
{
    const QDateTime checkedAt = m_store.clock().now();
    if (!cycle.errors.isEmpty())
        m_store.log(QStringLiteral("errors: ") + cycle.errors.join(QStringLiteral(" | ")));
    // The check's save can write every job (the first check notes each open one notified): the
    // window keeps answering while it runs. The work the check leaves (another look at the jobs
    // that moved on) starts once it ended, and neither the time of the check nor its errors are
    // stored, so the check reports them last, as a check that did not wait for its save did.
    QCoro::Task<bool> saving = m_store.saveOffMain();
    const bool saved = co_await std::move(saving);
    ensureAlive(cycle.engine);
    for (const QString &loopID : std::as_const(stale))
        queueReevaluation(loopID, false);
    m_store.setLastCheck(checkedAt);
    // A save that failed has said why in the last error.
    if (saved || m_store.readOnly())
        m_store.setLastError(cycle.errors.isEmpty() ? std::nullopt
                                                    : std::optional(cycle.errors.join(QLatin1Char('\n'))));
    qDebug(engineLog).noquote() << "check finished:" << cycle.errors.size() << "errors,"
                                << (saved ? "saved" : "not saved");
    // `running` and then `checking` are cleared by the cycle's guard as it returns.
}

} // namespace Corvick
