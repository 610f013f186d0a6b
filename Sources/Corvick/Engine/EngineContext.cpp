// The cycle's vault and context step: opens the notes vault when none is open, then resolves the
// context frame of every thread to triage, through its open job when it has one.
#include "Corvick/Engine/EngineCycle.hpp"

#include "Corvick/Engine/EngineLog.hpp"
#include "Corvick/Engine/EngineOutcome.hpp"
#include "CorvickCore/Ledger/LoopLedger.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Store/StoreVaultSettings.hpp"
#include "CorvickCore/Vault/Vault.hpp"

namespace Corvick {

// Runs once per cycle, between recordAndMatch and triageAndApply, and fills the triage request
// with a frame and a ledger for the threads it resolves. A vault that fails to open only adds an
// error, and threads still resolve with the providers at hand. A thread whose context fails is
// dropped from this cycle's triage while the others go on. Starting the vault and resolving a
// thread both suspend, so the engine is checked after each before its members are used, and store
// data is looked up again.
QCoro::Task<void> Engine::resolveContext(Cycle &cycle)
{
    // This local copy keeps the resolver alive across the suspensions below, even if the engine
    // and its m_parts go away.
    std::shared_ptr<ContextResolution> context = m_parts.context;

    std::optional<VaultSettings> settings;
    try {
        settings = StoreVaultSettings::savedVaultSettings(m_store);
    } catch (...) {
        // Unreadable settings mean no vault this cycle; the settings screen reports the file.
    }
    if (context && !m_vault && !m_store.readOnly() && settings && !settings->folders.isEmpty()) {
        // Noted before the suspension so a change can be seen afterwards: if it was 3 here and
        // m_vaultGeneration is 4 after the start, the session is stopped and m_vault stays empty.
        const int generation = m_vaultGeneration;
        std::shared_ptr<VaultSession> session;
        try {
            session = context->openVault(m_store.home());
        } catch (...) {
            const QString line = QStringLiteral("Vault: ") + describeError(std::current_exception());
            m_store.setLastError(line);
            cycle.errors.append(line);
        }
        if (session) {
            QCoro::Task<void> start = off([session] { session->start(); });
            Outcome<void> started = co_await attempt(std::move(start));
            ensureAlive(cycle.engine);
            if (!started.ok) {
                // Dropped without stop(): a start that failed left no watcher behind.
                const QString line = QStringLiteral("Vault: ") + describeError(started.error);
                m_store.setLastError(line);
                cycle.errors.append(line);
            } else if (m_vaultGeneration == generation) {
                qDebug(engineLog).noquote() << "vault opened";
                m_vault = session;
            } else {
                // The settings were saved again while it started: the next cycle opens them.
                session->stop();
            }
        }
    }
    // Must come before the loop, which hands cycle.providers to each resolve; a vault kept from an
    // earlier cycle is added here too.
    if (m_vault)
        cycle.providers.append(m_vault->providers());

    if (context) {
        const QList<ThreadCtx> threads = cycle.toTriage;
        for (const ThreadCtx &thread : threads) {
            // Held by value, since the store's list may change while the resolve below is
            // suspended.
            const std::optional<Loop> job = openJobOf(m_store.loops(), thread.id);
            QCoro::Task<ContextFrame> resolution =
                context->resolve(cycle.providers, thread, job, m_store.projects(), m_store.memory(), m_store.loops());
            Outcome<ContextFrame> outcome = co_await attempt(std::move(resolution));
            ensureAlive(cycle.engine);
            if (!outcome.value) {
                const QString line = QStringLiteral("Context: ") + describeError(outcome.error);
                m_store.setLastError(line);
                cycle.errors.append(line);
                cycle.contextFailures.insert(thread.id, line);
                continue;
            }
            qDebug(engineLog).noquote() << "context resolved for" << thread.id << "of job"
                                        << (job ? job->id : QStringLiteral("(none yet)"));
            const ContextFrame &frame = *outcome.value;
            cycle.request.frames.insert(thread.id, frame);
            if (job) {
                StoreParties::linkParties(m_store, job->id, frame);
                if (m_parts.triage)
                    m_parts.triage->applyEvidence(m_store, job->id);
                // Looked up again by id, because the job may have gone during the suspension and
                // the two calls above work on the store; a job no longer there gets no ledger.
                if (const std::optional<qsizetype> index = m_store.index(job->id)) {
                    const Loop current = m_store.loops().at(*index);
                    cycle.request.ledgers.insert(thread.id, StoreLedger::ledger(m_store, current));
                }
            } else {
                cycle.request.ledgers.insert(thread.id, LoopLedger::preview(thread, frame, m_store.conversations(),
                                                                            StoreLedger::messageLookup(m_store),
                                                                            m_store.endpoints(), m_store.projects()));
            }
        }
    }

    // With three threads and one failure, two go on to triage.
    cycle.toTriage.removeIf([&](const ThreadCtx &thread) { return cycle.contextFailures.contains(thread.id); });
    // Copied after the loop, so it includes what linking and evidence changed in the jobs.
    if (cycle.requestUsed)
        cycle.request.openLoops = m_store.loops();
}

} // namespace Corvick
