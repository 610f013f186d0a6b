// The cycle's triage and what follows it: results applied and notified, the progress line,
// routines, the cursor write-back and the first-run notice.
#include "Corvick/Engine/EngineCycle.hpp"

#include "Corvick/Engine/EngineLog.hpp"
#include "Corvick/Engine/EngineOutcome.hpp"
#include "CorvickCore/Alerts/Renotify.hpp"
#include "CorvickCore/Platform/Notifier.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Support/StoredTime.hpp"
#include "CorvickCore/Waits/Evaluation.hpp"

#include <algorithm>

namespace Corvick {

namespace {

// After this many incomplete cycles in a row caused by one thread, that thread is set aside so
// the other sources' cursors can move again.
constexpr int setAsideAfter = 3;

void stampTriaged(Engine::Cycle &cycle, const ThreadCtx &thread)
{
    if (thread.entries.isEmpty())
        cycle.working.triaged.remove(thread.id);
    else
        cycle.working.triaged.insert(thread.id, StoredTime::storedInstant(thread.entries.last().at));
    cycle.triagedTouched.insert(thread.id);
}

// A thread whose newest entry is the owner's own message (his send read back, or one he wrote in
// the source's own app) brings him no news: its result may describe the job, but it tells him
// nothing. Told anyway, its notice took the place of the one with the other side's words when the
// same check read their message on another conversation of the job.
bool endsWithTheOwnersOwn(const ThreadCtx &thread)
{
    return !thread.isSnapshot && !thread.entries.isEmpty() && thread.entries.last().who == Entry::Who::me;
}

// Whether the owner closed or snoozed the job after the cycle began and nobody has written on the
// thread since: an answer computed on the job as it was must not reopen, wake or re-draft it.
bool settledMeanwhile(const Engine::Cycle &cycle, const Loop &loop, qsizetype position, const ThreadCtx &thread)
{
    const Engine::Cycle::Standing *before = cycle.standingOf(loop.id, position);
    if (!before)
        return false;
    const bool closed = before->status == Loop::Status::open && loop.status == Loop::Status::done;
    const bool snoozed = loop.snoozedUntil && loop.snoozedUntil != before->snoozedUntil;
    if (!closed && !snoozed)
        return false;
    // A message written after the owner's action is news the decision did not cover.
    return std::none_of(thread.entries.cbegin(), thread.entries.cend(), [&loop](const Entry &entry) {
        return entry.who != Entry::Who::me && entry.at > loop.updatedAt;
    });
}

// The job the owner settled meanwhile that this answer would reach: the one it names, or else the
// one holding the thread.
std::optional<QString> settledTarget(const Engine::Cycle &cycle, const Store &store, const Triage::Result &proposal,
                                     const ThreadCtx &thread)
{
    const QList<Loop> &loops = store.loops();
    if (proposal.loop_id) {
        if (const std::optional<qsizetype> index = store.index(*proposal.loop_id);
            index && loops.at(*index).conversationIDs.contains(thread.id)) {
            if (settledMeanwhile(cycle, loops.at(*index), *index, thread))
                return *proposal.loop_id;
            return std::nullopt;
        }
    }
    for (qsizetype i = 0; i < loops.size(); ++i) {
        const Loop &loop = loops.at(i);
        if (loop.conversationIDs.contains(thread.id) && settledMeanwhile(cycle, loop, i, thread))
            return loop.id;
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<void> Engine::triageAndApply(Cycle &cycle)
{
    // Threads that kept this cycle from being complete: context failures and threads triage left
    // out (thread identifier to the line that reports them when they are set aside).
    QMap<QString, QString> incomplete = cycle.contextFailures;
    bool triageFailed = false;

    if (!cycle.toTriage.isEmpty()) {
        TriageRunner runner = m_parts.triageRunner;
        std::shared_ptr<TriageService> service = m_parts.triage;
        TriageInput request = cycle.request;
        QList<ThreadCtx> threads = cycle.toTriage;
        QCoro::Task<TriageResults> call = off([runner, service, request, threads] {
            if (runner)
                return runner(threads);
            if (!service)
                throw CorvickError(QStringLiteral("Triage is not available in this build."));
            return service->run(request, threads);
        });
        Outcome<TriageResults> outcome = co_await attempt(std::move(call));
        ensureAlive(cycle.engine);

        if (!outcome.value) {
            triageFailed = true;
            m_modelTimedOut = m_modelTimedOut || isTimeOut(outcome.error);
            const QString error = describeError(outcome.error);
            qDebug(engineLog).noquote() << "triage failed:" << error;
            cycle.errors.append(QStringLiteral("Claude: ") + error);
            claudeDown(error);
        } else {
            applyTriage(cycle, *outcome.value, incomplete);
        }
    }

    if (m_parts.gateway)
        m_parts.gateway->matchRoutines(m_store, m_store.clock().now());

    // Counted even when triage failed: the streaks are of cycles, not of answers.
    const bool settled = settleIncomplete(cycle, std::move(incomplete));
    const bool complete = !triageFailed && settled;
    writeBackCursors(cycle, complete);
    if (complete)
        postFirstRunNotice(cycle);
}

void Engine::applyTriage(Cycle &cycle, const TriageResults &results, QMap<QString, QString> &incomplete)
{
    qDebug(engineLog).noquote() << "triage:" << cycle.toTriage.size() << "threads asked," << results.size()
                                << "answered";
    const QDateTime now = m_store.clock().now();
    for (const ThreadCtx &thread : cycle.toTriage) {
        const bool news = !endsWithTheOwnersOwn(thread);
        const auto entry = results.constFind(thread.id);
        if (entry == results.cend()) {
            incomplete.insert(thread.id,
                              QStringLiteral("Claude: no result for ") + thread.id + QStringLiteral("; set aside"));
            continue;
        }
        stampTriaged(cycle, thread);
        // An injected runner still needs the triage service to apply what it returns.
        Q_ASSERT(m_parts.triage);
        if (!m_parts.triage)
            continue;
        m_parts.triage->finishTimedReview(m_store, thread.id, now);
        for (const Triage::Result &proposal : *entry) {
            if (const std::optional<QString> settled = settledTarget(cycle, m_store, proposal, thread)) {
                // The owner's decision covers the thread as it was read: counted as judged, so
                // re-evaluation does not bring the answer back either.
                qDebug(engineLog).noquote()
                    << "triage of" << thread.id << "left out: the owner settled job" << *settled << "while it ran";
                finishEvaluation(m_store, *settled, m_store.clock().now());
                continue;
            }
            const auto frame = cycle.request.frames.constFind(thread.id);
            const QString loopID =
                m_parts.triage->apply(m_store, proposal, thread,
                                      frame == cycle.request.frames.cend() ? std::nullopt : std::optional(*frame), now);
            qDebug(engineLog).noquote() << "triage of" << thread.id << "applied to job" << loopID;
            keepTextsSendable(loopID);
            if (cycle.firstRun)
                continue;
            const std::optional<qsizetype> index = m_store.index(loopID);
            if (!index)
                continue;
            // Only news of a job that asks something of the owner is told; one now done takes back
            // what was told of it (its question among them).
            const Loop &applied = m_store.loops().at(*index);
            if (m_notifier && news && Renotify::worthTelling(applied))
                m_notifier->post(applied);
            else if (m_notifier && applied.status == Loop::Status::done)
                m_notifier->remove(Renotify::noticeIDs(loopID));
            m_store.editLoop(*index, [&](Loop &edited) { edited.lastNotifiedAt = now; });
        }
    }
    m_store.log(QStringLiteral("checked ") + QString::number(cycle.collected.size()) +
                QStringLiteral(" threads, triaged ") + QString::number(cycle.toTriage.size()) +
                QStringLiteral(", open loops ") + QString::number(StoreViews::openFlags(m_store).size()));
}

bool Engine::settleIncomplete(Cycle &cycle, QMap<QString, QString> incomplete)
{
    // A thread that keeps a cycle incomplete would hold every cursor back for ever; after a few
    // cycles in a row it is stamped as triaged and reported, and the cycle counts as complete for it.
    // The counts are saved with the cursors, so checks in separate processes add up too.
    QMap<QString, qint64> streak = m_store.state().incompleteCycles.value_or(QMap<QString, qint64>());
    for (auto it = streak.begin(); it != streak.end();)
        it = incomplete.contains(it.key()) ? std::next(it) : streak.erase(it);
    for (auto it = incomplete.begin(); it != incomplete.end();) {
        if (++streak[it.key()] < setAsideAfter) {
            ++it;
            continue;
        }
        streak.remove(it.key());
        qDebug(engineLog).noquote() << "set aside after" << setAsideAfter << "incomplete cycles:" << it.key();
        if (!cycle.contextFailures.contains(it.key()))
            cycle.errors.append(it.value()); // a context failure's line is already among them
        for (const ThreadCtx &thread : cycle.collected) {
            if (thread.id == it.key()) {
                stampTriaged(cycle, thread);
                break;
            }
        }
        it = incomplete.erase(it);
    }
    if (!streak.isEmpty() || m_store.state().incompleteCycles)
        m_store.state().incompleteCycles = streak;
    return incomplete.isEmpty();
}

void Engine::writeBackCursors(Cycle &cycle, bool complete)
{
    Cursors &saved = m_store.state();
    // Only this cycle's triaged stamps go back, so an owner's edit made meanwhile stays.
    for (const QString &id : std::as_const(cycle.triagedTouched)) {
        const auto stamp = cycle.working.triaged.constFind(id);
        if (stamp != cycle.working.triaged.cend())
            saved.triaged.insert(id, *stamp);
        else if (complete)
            saved.triaged.remove(id);
    }
    if (!complete) {
        qCDebug(engineLog).noquote() << "cursors held back: the cycle is incomplete";
        return;
    }
    qCDebug(engineLog).noquote() << "cursors written back";
    // The fields the readers own; everything else in the saved cursors stays as the store has it.
    saved.initialized = true;
    saved.imessageRowID = cycle.working.imessageRowID;
    saved.quoMsgCursor = cycle.working.quoMsgCursor;
    saved.quoCallCursor = cycle.working.quoCallCursor;
    saved.quoMsgSeen = cycle.working.quoMsgSeen;
    saved.quoCallSeen = cycle.working.quoCallSeen;
    saved.quoWaitingCalls = cycle.working.quoWaitingCalls;
    saved.mailRowID = cycle.working.mailRowID;
    saved.connectorCursors = cycle.working.connectorCursors;
    saved.connectorReconnect = cycle.working.connectorReconnect;
    saved.readOnce = cycle.working.readOnce;
}

void Engine::postFirstRunNotice(Cycle &cycle)
{
    if (!cycle.firstRun)
        return;
    const QDateTime now = m_store.clock().now();
    const QList<Loop> &jobs = m_store.loops();
    const qsizetype open =
        std::count_if(jobs.cbegin(), jobs.cend(), [&now](const Loop &loop) { return loop.isOpen(now); });
    if (open == 0)
        return;
    if (m_notifier) {
        m_notifier->add({QStringLiteral("corvick-first-run"), QStringLiteral("Corvick is watching"),
                         QString::number(open) + QStringLiteral(" conversation") +
                             (open == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" from the last ") +
                             QString::number(cycle.config.lookbackHours) + QStringLiteral("h need you.")});
    }
    // Only the open jobs are stamped, each as its own row, so the next save writes those rows alone
    // and the store's indexes stand.
    QList<qsizetype> stamped;
    stamped.reserve(open);
    for (qsizetype i = 0; i < jobs.size(); ++i)
        if (jobs.at(i).isOpen(now) && jobs.at(i).lastNotifiedAt != now)
            stamped.append(i);
    m_store.editLoopsAt(stamped, [&](Loop &loop) { loop.lastNotifiedAt = now; });
}

} // namespace Corvick
