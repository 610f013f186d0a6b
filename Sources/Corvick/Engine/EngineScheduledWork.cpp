// The release of scheduled work, its one-shot timer, the re-evaluation queue, the calendar's
// meeting jobs and the notices that bring jobs back to the owner.
#include "Corvick/Engine/Engine.hpp"

#include "Corvick/Engine/EngineCycle.hpp"
#include "Corvick/Engine/EngineLog.hpp"
#include "Corvick/Engine/EngineOutcome.hpp"
#include "Corvick/Readers/CalendarSource.hpp"
#include "CorvickCore/AgentPlan/Composer.hpp"
#include "CorvickCore/Alerts/Meetings.hpp"
#include "CorvickCore/Alerts/Renotify.hpp"
#include "CorvickCore/Alerts/ScheduledRelease.hpp"
#include "CorvickCore/Gateway/Gateway.hpp"
#include "CorvickCore/Gateway/ReleaseDue.hpp"
#include "CorvickCore/Platform/Notifier.hpp"
#include "CorvickCore/Routines/RepeatingRoutines.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Owner.hpp"
#include "CorvickCore/Triage/LoopEvaluator.hpp"

#include <QTimeZone>

#include <functional>

namespace Corvick {

namespace {

// The one-shot timer's body: the release pass, then the timer armed again.
QCoro::Task<void> oneShotRelease(QPointer<Engine> engine)
{
    try {
        if (!engine)
            co_return;
        QCoro::Task<void> pass = engine->releaseScheduledWork(engine->store().clock().now());
        co_await std::move(pass);
        if (engine)
            engine->armScheduledRelease();
    } catch (...) {
        qWarning(engineLog) << "timed release failed:" << describeError(std::current_exception());
    }
}

} // namespace

QCoro::Task<void> Engine::releaseScheduledWork(QDateTime now)
{
    if (!canRun())
        co_return;
    if (m_running || m_store.readOnly() || m_store.paused() || m_store.isDemoData())
        co_return;
    const QPointer<Engine> self(this);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const ScheduledRelease::HeldStates before = ScheduledRelease::states(m_store);
    const std::optional<QDateTime> due = ScheduledRelease::latestDue(m_store, now);
    // A std::function, not the lambda's own type, which has no linkage: the frame holds it.
    const std::function<bool(const QDateTime &)> covers = [this](const QDateTime &moment) {
        return m_checkedWakeGeneration && *m_checkedWakeGeneration == m_wakeGeneration &&
               m_lastCompletedMessageCheck >= moment;
    };
    if (due && !covers(*due)) {
        const double since = static_cast<double>(m_lastReleaseCheck.msecsTo(now)) / 1000.0;
        if (since >= static_cast<double>(m_store.config().pollSeconds)) {
            m_lastReleaseCheck = now;
            QCoro::Task<void> check = cycle();
            co_await std::move(check);
            ensureAlive(self);
        }
    }
    const bool allowScheduled = covers(due.value_or(Fmt::distantPast()));
    if (!allowScheduled)
        (void)ScheduledRelease::markOverdue(m_store, now, m_store.clock().now(), zone);

    QCoro::Task<void> release = ReleaseDue::releaseDue(&gateway(), now, appSenders(), allowScheduled, zone);
    co_await std::move(release);
    ensureAlive(self);
    ScheduledRelease::postNotices(m_store, before, m_notifiedScheduledHolds, m_notifier);

    startDueComposerTasks();
    QStringList fired;
    try {
        Store &store = m_store;
        fired = RepeatingRoutines::fireRepeatingRoutines(
            m_store, m_store.clock().now(), zone, [&store](const QString &task, const QDateTime &at) {
                return Composer::createComposerLoop(store, task, QStringLiteral("claude"), std::nullopt,
                                                    QStringLiteral("run"), at, false);
            });
    } catch (...) {
        // A failed firing starts nothing this pass; the next pass tries again.
    }
    for (const QString &loopID : std::as_const(fired))
        runAgent(loopID, QStringLiteral("claude"));
}

void Engine::armScheduledRelease()
{
    const QDateTime now = m_store.clock().now();
    const std::optional<QDateTime> next = ScheduledRelease::nextDate(m_store, now, QTimeZone::systemTimeZone());
    if (!next) {
        if (m_nextReleaseTimer) {
            m_nextReleaseTimer->stop();
            m_nextReleaseTimer->deleteLater();
            m_nextReleaseTimer = nullptr;
        }
        return;
    }
    // One timer, armed again: every release pass re-arms, and a new timer each time would be an
    // allocation and a deferred deletion per pass.
    QTimer *timer = m_nextReleaseTimer;
    if (timer) {
        timer->stop();
        disconnect(timer, &QTimer::timeout, this, nullptr);
    } else {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        m_nextReleaseTimer = timer;
    }
    timer->setInterval(ScheduledRelease::timerInterval(now, *next));
    const QDateTime target = *next;
    connect(timer, &QTimer::timeout, this, [this, timer, target] {
        // A QTimer holds at most about 24.8 days: a far date fires early and is armed again.
        if (m_store.clock().now() < target && timer->interval() == std::numeric_limits<int>::max()) {
            armScheduledRelease();
            return;
        }
        oneShotRelease(QPointer<Engine>(this));
    });
    timer->start();
}

void Engine::claudeDown(const QString &error)
{
    const QDateTime now = m_store.clock().now();
    if (m_lastClaudeAlert.msecsTo(now) <= 3600 * 1000)
        return;
    m_lastClaudeAlert = now;
    if (m_notifier)
        m_notifier->add(Renotify::claudeDownNotice(error));
}

void Engine::renotify(const Config &config)
{
    // A copy: each notice edits the jobs, which drops the positions.
    const QList<qsizetype> positions = timedJobs().notifiable;
    Renotify::renotify(m_store, m_notifier, config, m_store.clock().now(), positions);
}

QCoro::Task<void> Engine::checkCalendar(Config config)
{
    const QPointer<Engine> self(this);
    auto events = m_parts.calendarEvents;
    QCoro::Task<QList<Event>> reading =
        off([events] { return events ? events(36) : CalendarSource::upcoming(36, std::nullopt); });
    const QList<Event> occurrences = co_await std::move(reading);
    ensureAlive(self);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    Meetings::followOccurrences(m_store, occurrences, zone);
    const QList<Event> asked = Meetings::toJudge(m_store, occurrences, m_store.clock().now());
    if (!asked.isEmpty() && m_modelTimedOut) {
        qInfo(engineLog) << "calendar judging waits for the next check: the model timed out in this one";
    } else if (!asked.isEmpty()) {
        auto judge = m_parts.judgeEvents;
        const QString home = m_store.home();
        QCoro::Task<QMap<QString, Triage::EventResult>> judging = off([judge, config, home, asked] {
            if (judge)
                return judge(config, home, asked);
            return Triage(config, home).judge(asked);
        });
        const QMap<QString, Triage::EventResult> results = co_await std::move(judging);
        ensureAlive(self);
        Meetings::applyJudgements(m_store, asked, results, config, m_store.clock().now(), Owner::first(), zone);
    }
    const QDateTime now = m_store.clock().now();
    for (const auto &[loopID, reason] : Meetings::gone(m_store, occurrences, now))
        resolve(loopID, reason);
    Meetings::forgetUnread(m_store, occurrences);
}

QMap<QString, bool> Engine::pendingReevaluations() const
{
    QMap<QString, bool> pending;
    for (const auto &[key, entry] : m_pendingReevaluations)
        pending.insert(entry.first, entry.second);
    return pending;
}

void Engine::queueReevaluation(const QString &loopID, bool force)
{
    if (!canRun())
        return;
    if (m_store.isDemoData() || m_store.paused() || m_store.readOnly())
        return;
    const std::optional<qsizetype> index = m_store.index(loopID);
    if (!index || m_store.loops().at(*index).conversationIDs.isEmpty())
        return;
    const QByteArray key = loopID.toUtf8();
    bool flag = true;
    if (!force) {
        const QDateTime retry = m_reevaluationRetryAt.value(loopID, Fmt::distantPast());
        if (retry > m_store.clock().now())
            return;
        const auto pending = m_pendingReevaluations.find(key);
        flag = pending != m_pendingReevaluations.end() && pending->second.second;
    }
    m_pendingReevaluations[key] = {loopID, flag};
    // The owner's own request, made when nothing is under way, tries the model afresh.
    if (force && !m_reevaluationRunning)
        m_modelTimedOut = false;
    if (!m_reevaluationRunning) {
        m_reevaluationRunning = true;
        runBeside(drainReevaluations());
    }
}

QCoro::Task<void> Engine::drainReevaluations()
{
    const QPointer<Engine> self(this);
    try {
        while (true) {
            if (m_pendingReevaluations.empty()) {
                m_reevaluationRunning = false;
                co_return;
            }
            const auto first = m_pendingReevaluations.begin();
            const QString loopID = first->second.first;
            const bool force = first->second.second;
            m_pendingReevaluations.erase(first);
            if (m_store.paused() || m_store.readOnly()) {
                m_pendingReevaluations.clear();
                m_reevaluationRunning = false;
                co_return;
            }
            if (m_modelTimedOut) {
                // The model ran into its time limit in this check: the jobs wait for a later one.
                const QDateTime retry = m_store.clock().now().addSecs(300);
                m_reevaluationRetryAt.insert(loopID, retry);
                for (const auto &[key, entry] : m_pendingReevaluations)
                    m_reevaluationRetryAt.insert(entry.first, retry);
                qInfo(engineLog) << "jobs whose re-evaluation waits for a later check, the model having timed out "
                                    "in this one:"
                                 << m_pendingReevaluations.size() + 1;
                m_pendingReevaluations.clear();
                m_reevaluationRunning = false;
                co_return;
            }
            // Only a failed model run means the model cannot be reached.
            auto modelFailed = std::make_shared<bool>(false);
            LoopEvaluator::Resolve resolveOp = [self](Loop loop) {
                ensureAlive(self);
                return self->resolveFrame(std::move(loop), false);
            };
            LoopEvaluator::Model modelOp = [self, modelFailed](Loop loop, ContextFrame frame,
                                                               QList<LedgerMessage> ledger) {
                ensureAlive(self);
                return self->reevaluationModel(std::move(loop), std::move(frame), std::move(ledger), modelFailed);
            };
            QCoro::Task<bool> evaluation = LoopEvaluator::reevaluate(m_store, loopID, force, resolveOp, modelOp);
            Outcome<bool> outcome = co_await attempt(std::move(evaluation));
            ensureAlive(self);
            const QDateTime now = m_store.clock().now();
            if (outcome.value && *outcome.value) {
                m_reevaluationRetryAt.remove(loopID);
                if (m_store.index(loopID)) {
                    keepTextsSendable(loopID);
                    (void)m_store.save();
                }
            } else if (outcome.value) {
                const std::optional<qsizetype> index = m_store.index(loopID);
                if (index && !StoreLedger::isFresh(m_store, m_store.loops().at(*index)))
                    m_reevaluationRetryAt.insert(loopID, now.addSecs(60));
                else
                    m_reevaluationRetryAt.remove(loopID);
            } else {
                const QString error = describeError(outcome.error);
                m_reevaluationRetryAt.insert(loopID, now.addSecs(300));
                if (*modelFailed && isTimeOut(outcome.error))
                    m_modelTimedOut = true;
                m_store.setLastError(QStringLiteral("Checking latest: ") + error);
                if (*modelFailed)
                    claudeDown(error);
            }
        }
    } catch (const EngineGone &) {
        // Gone: nothing of it may be touched.
    } catch (...) {
        if (self)
            m_reevaluationRunning = false;
        throw;
    }
}

QCoro::Task<ContextFrame> Engine::resolveFrame(Loop loop, bool withNotes)
{
    std::shared_ptr<ContextResolution> context = m_parts.context;
    if (!context)
        throw CorvickError(QStringLiteral("Context is not available in this build."));
    QList<std::shared_ptr<ContextProvider>> providers = context->baseProviders(m_store);
    if (withNotes && m_vault)
        providers.append(m_vault->providers());
    try {
        if (std::shared_ptr<ContextProvider> recipes = context->recipeProvider(m_store))
            providers.append(recipes);
    } catch (...) {
        // The systems of record take no part when their recipes cannot be read.
    }
    QCoro::Task<ContextFrame> resolution =
        context->resolve(providers, ThreadCtx{}, loop, m_store.projects(), m_store.memory(), m_store.loops());
    co_return co_await std::move(resolution);
}

QCoro::Task<Triage::Result> Engine::reevaluationModel(Loop loop, ContextFrame frame, QList<LedgerMessage> ledger,
                                                      std::shared_ptr<bool> modelFailed)
{
    std::shared_ptr<TriageService> service = m_parts.triage;
    TriageRunner runner = m_parts.triageRunner;
    if (!service && !runner)
        throw CorvickError(QStringLiteral("Triage is not available in this build."));
    const ThreadCtx thread = ResolverInput::fromLoop(loop, m_store.projects(), {}, {}).thread;
    TriageInput request;
    request.config = m_store.config();
    request.home = m_store.home();
    request.frames.insert(thread.id, frame);
    request.openLoops = {loop};
    for (const Step &step : m_store.steps()) {
        if (step.loopID == loop.id)
            request.waits.append(step);
    }
    request.projects = m_store.projects();
    request.ledgers.insert(thread.id, ledger);
    request.guidance.insert(loop.id, loop.guidance.value_or(QList<LoopGuidance>()));
    QCoro::Task<TriageResults> call = off([service, runner, request, thread] {
        if (runner)
            return runner({thread});
        return service->run(request, {thread});
    });
    Outcome<TriageResults> outcome = co_await attempt(std::move(call));
    if (!outcome.value) {
        // Only this failure means the model could not be reached.
        *modelFailed = true;
        std::rethrow_exception(outcome.error);
    }
    const QList<Triage::Result> proposals = outcome.value->value(thread.id);
    if (proposals.isEmpty())
        throw CorvickError(QStringLiteral("No updated action returned. Try checking again."));
    co_return proposals.first();
}

} // namespace Corvick
