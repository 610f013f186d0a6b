// Agent jobs: one `claude` or `codex` run on one job, its starts (notifications, routines, due
// composer tasks, typed tasks, the chat panel) and the chat panel's guidance.
#include "Corvick/Engine/Engine.hpp"

#include "Corvick/Engine/EngineCycle.hpp"
#include "Corvick/Engine/EngineLog.hpp"
#include "Corvick/Engine/EngineOutcome.hpp"
#include "CorvickCore/AgentPlan/AgentBrief.hpp"
#include "CorvickCore/AgentPlan/Composer.hpp"
#include "CorvickCore/Alerts/AgentJobs.hpp"
#include "CorvickCore/Context/ContextFrames.hpp"
#include "CorvickCore/Context/ContextQuestions.hpp"
#include "CorvickCore/Evidence/Guidance.hpp"
#include "CorvickCore/Ledger/LoopLedger.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Platform/Notifier.hpp"
#include "CorvickCore/Presenters/OpenQuestion.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Triage/AgentConversations.hpp"

#include <QCoreApplication>
#include <QUuid>
#include <qcoro/qcorotimer.h>

namespace Corvick {

// Named, not in the anonymous namespace: the agent job's coroutine frame holds it.
namespace EngineAgentJobsFile {

// Takes the job out of the engine's active set however the agent job ends, unless the engine is gone.
struct ActiveJob
{
    // `active` points into the engine, so it may be followed only while `engine` is still set.
    QPointer<Engine> engine;
    QSet<QString> *active;
    QString loopID;
    ~ActiveJob()
    {
        if (engine)
            active->remove(loopID);
    }
};

} // namespace EngineAgentJobsFile

namespace {

// With `needsInput` the job also moves to the state that asks for the owner; without it only the
// agent's state changes. Nothing is saved here, and a job that is gone is skipped.
void failJob(Store &store, const QString &loopID, bool needsInput, const QDateTime &now)
{
    const std::optional<qsizetype> index = store.index(loopID);
    if (!index)
        return;
    store.editLoop(*index, [&](Loop &loop) {
        loop.agentState = QStringLiteral("failed");
        if (needsInput)
            LoopLifecycle::transition(loop, LoopState::needsInput, now);
    });
}

// Lets the main thread's other work run once before the answer is applied.
QCoro::Task<void> yieldOnce()
{
    // A zero timer runs out when control is back in the event loop, which gives run events already
    // queued by runEventSink a chance to reach the record first.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await qCoro(&timer).waitForTimeout();
}

Agent::Output runTool(Loop loop, QString runner, Config config, QString home, QString context, Harness::OnEvent onEvent)
{
    return Agent::run(loop, runner, config, home, context, onEvent);
}

// The run's events, added to its record. The sink runs on the runner's reading thread; it only
// posts to the main thread.
Harness::OnEvent runEventSink(QPointer<Engine> self, QString runID)
{
    return [self, runID](const RunEvent &event) {
        // Posted to the application object, not the engine, so the reading thread touches no
        // engine that may be going away; `self` is tested later, on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, runID, event] {
                if (!self)
                    return;
                Store &store = self->store();
                // The run is looked up by identifier for each event because new runs go in at the
                // front: a run at position 0 moves to 1 when another starts. Events for a run no
                // longer there are dropped.
                if (const std::optional<qsizetype> index = store.runIndex(runID))
                    store.editRuns([&](QList<Run> &runs) { runs[*index].events.append(event); });
            },
            Qt::QueuedConnection);
    };
}

} // namespace

// Holds copies only, so the pool thread can work from it without reading the store, and the finish
// can compare the job with how it was at the start.
struct Engine::AgentJobStart
{
    Loop job;
    Config config;
    QString contextText;
    AgentJobs::Snapshot snapshot;
};

// The identifiers are taken by value: runBeside lets this coroutine outlive its caller, and
// references would dangle after the first suspension.
QCoro::Task<void> Engine::agentJob(QString loopID, QString runner)
{
    try {
        QCoro::Task<void> job = runAgentJob(std::move(loopID), std::move(runner));
        co_await std::move(job);
    } catch (const EngineGone &) {
        // Gone during a suspension: nothing of it may be touched.
    } catch (...) {
        qWarning(engineLog) << "agent job failed:" << describeError(std::current_exception());
    }
}

// Takes one job from guard to finish: settle the context frame, record the run, call the tool on
// the pool, then apply its answer on the main thread. The guards end the call quietly, with
// nothing written to the job.
QCoro::Task<void> Engine::runAgentJob(QString loopID, QString runner)
{
    // The guards and the insertion follow each other without a suspension.
    if (!canRun())
        co_return;
    if (m_store.readOnly() || m_activeJobs.contains(loopID) || !m_store.index(loopID))
        co_return;
    // A job waiting on the owner's answer has nothing for the agent to work from: its action is the
    // question itself.
    if (ContextQuestions::asking(m_store, loopID))
        co_return;
    // A second call for the same job, made while this one is suspended, finds the identifier here
    // and stops, so two runs can't work on one job at once.
    m_activeJobs.insert(loopID);
    const QPointer<Engine> self(this);
    // Its destructor clears the entry on every way out, including the exception thrown when the
    // engine has gone.
    EngineAgentJobsFile::ActiveJob active{self, &m_activeJobs, loopID};

    QCoro::Task<std::optional<ContextFrame>> framing = agentJobFrame(loopID);
    const std::optional<ContextFrame> frame = co_await std::move(framing);
    // The engine may have been destroyed during the wait, so this comes before any member is used
    // again. The same holds after each co_await below.
    ensureAlive(self);
    // Asked a second time because resolving the frame can itself raise a question for the owner.
    if (!frame || ContextQuestions::asking(m_store, loopID))
        co_return;
    std::optional<AgentJobStart> start = startAgentJobRun(loopID, runner, *frame);
    if (!start)
        co_return;

    auto agent = m_parts.agent ? m_parts.agent : runTool;
    const QString home = m_store.home();
    Harness::OnEvent sink = runEventSink(self, start->snapshot.runID);
    // The lambda captures copies of everything it needs and not the engine, because it runs on a
    // pool thread while the main thread goes on changing the store.
    QCoro::Task<Agent::Output> call =
        off([agent, copy = start->job, runner, config = start->config, home, context = start->contextText, sink] {
            return agent(copy, runner, config, home, context, sink);
        });
    // A failure of the tool comes back as a value, so it reaches finishAgentJob and is recorded
    // against the run instead of ending this coroutine.
    Outcome<Agent::Output> result = co_await attempt(std::move(call));
    ensureAlive(self);
    QCoro::Task<void> pause = yieldOnce();
    co_await std::move(pause);
    ensureAlive(self);
    finishAgentJob(start->snapshot, std::move(result));
}

// Gives back a frame only when it leaves the work unblocked. Otherwise the job is marked failed,
// unless it was deleted meanwhile, and the caller just stops.
QCoro::Task<std::optional<ContextFrame>> Engine::agentJobFrame(QString loopID)
{
    const QPointer<Engine> self(this);
    // The context frame, resolved again when there is none or it blocks the work.
    const auto held = m_store.frames().constFind(loopID);
    if (held == m_store.frames().cend() || ContextFrames::isBlocked(*held)) {
        // The job is known to exist: runAgentJob tested it, and nothing has suspended since. It is
        // copied because resolveFrame may suspend while the store's list changes.
        const Loop job = m_store.loops().at(*m_store.index(loopID));
        Outcome<ContextFrame> outcome = co_await attempt(resolveFrame(job, true));
        ensureAlive(self);
        if (!outcome.value) {
            m_store.setLastError(QStringLiteral("Context: ") + describeError(outcome.error));
            failJob(m_store, loopID, true, m_store.clock().now());
            (void)m_store.save();
            co_return std::nullopt;
        }
        // The job may have been deleted during the wait; its fresh frame is then left unused.
        if (m_store.index(loopID))
            ContextQuestions::enforceContext(m_store, *outcome.value, loopID);
    }
    // Looked up anew, since `held` belongs to the map as it was before the wait and may no longer
    // be valid.
    const auto frame = m_store.frames().constFind(loopID);
    if (!m_store.index(loopID))
        co_return std::nullopt; // deleted while the frame was resolved
    if (frame == m_store.frames().cend()) {
        failJob(m_store, loopID, true, m_store.clock().now());
        (void)m_store.save();
        co_return std::nullopt;
    }
    if (ContextFrames::isBlocked(*frame)) {
        // Copied before the store is handed on for editing, so the frame being read is not a
        // reference into the map that may change.
        const ContextFrame blocked = *frame;
        ContextQuestions::enforceContext(m_store, blocked, loopID);
        // Passing false leaves the job in whatever state enforceContext gave it; the failures
        // above pass true because no such step has put a question to the owner.
        failJob(m_store, loopID, false, m_store.clock().now());
        (void)m_store.save();
        co_return std::nullopt;
    }
    co_return *frame;
}

// The job must exist, as its position is used without a test. The brief is made before the job is
// marked started, so it describes the job as it stood, while `started` is read afterwards and
// carries the marks.
std::optional<Engine::AgentJobStart> Engine::startAgentJobRun(const QString &loopID, const QString &runner,
                                                              const ContextFrame &frame)
{
    const QDateTime start = m_store.clock().now();
    const QList<LedgerMessage> ledger = StoreLedger::ledger(m_store, m_store.loops().at(*m_store.index(loopID)));
    const AgentBrief brief = AgentBrief::make(frame, m_store.loops().at(*m_store.index(loopID)), m_store.projects(),
                                              m_store.memory(), ledger);
    AgentJobs::markStarted(m_store, loopID, runner, start);
    const Loop started = m_store.loops().at(*m_store.index(loopID));

    AgentJobStart begun;
    // The task and transcript are added to this copy alone; the stored job is left without them.
    begun.job = started;
    begun.job.agentTask = brief.task;
    begun.job.transcript = LoopLedger::render(ledger);
    begun.config = m_store.config();
    const QList<Conversation> conversations = agentConversations(m_store, begun.job);
    // A typed task the owner routed to one person: the run is told that conversation, as a reply
    // is told its own.
    if (begun.job.conversationIDs.isEmpty() && conversations.size() == 1) {
        // This needs a job with no conversation of its own and exactly one found for it. With two
        // found, neither is chosen and the job goes to the agent without one. The line is filled
        // in only for the phone line's channel.
        const Conversation &only = conversations.first();
        begun.job.conversationIDs = {only.id};
        begun.job.source = only.channel;
        if (only.channel == Source::quo)
            begun.job.lineId = only.account;
    }
    begun.contextText = AgentJobs::contextText(m_store, started, brief.context, conversations, begun.config.myEmails);

    AgentJobs::Snapshot &snapshot = begun.snapshot;
    snapshot.loopID = loopID;
    snapshot.runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    snapshot.runner = runner;
    snapshot.conversations = conversations;
    snapshot.emailAccounts = begun.config.myEmails;
    snapshot.endpoints = m_store.endpoints();
    snapshot.allowedRecipients = brief.allowedRecipients;
    // Read from the agent's copy, so the conversation added above is taken into account. The
    // values are taken before the run, for its output to be checked against what was true then.
    snapshot.partyVersions = StoreParties::partyVersions(m_store, begun.job);
    snapshot.partyActivity = StoreParties::partyActivity(m_store, begun.job);

    Run run;
    run.id = snapshot.runID;
    run.loopID = loopID;
    run.runner = runner;
    // A brief without a task leaves the job's title as the record's description.
    run.task = brief.task.isEmpty() ? started.title : brief.task;
    run.state = QStringLiteral("running");
    run.startedAt = start;
    // Newest first. The record is saved before the tool starts, so a run cut short by a crash is
    // found as "running" at the next start.
    m_store.editRuns([&](QList<Run> &runs) { runs.insert(0, run); });
    if (!m_store.save()) {
        // Not started: the run must not stay "running" for a later save to keep for ever.
        const QString why = m_store.lastError().value_or(QStringLiteral("Couldn't save the run."));
        if (const std::optional<qsizetype> index = m_store.runIndex(run.id)) {
            m_store.editRuns([&](QList<Run> &runs) {
                runs[*index].state = QStringLiteral("failed");
                runs[*index].error = why;
                runs[*index].endedAt = m_store.clock().now();
            });
        }
        failJob(m_store, loopID, true, m_store.clock().now());
        return std::nullopt;
    }
    return begun;
}

// Success and failure both end in one notice and one save. The two tests below are separate, not
// if and else, because applying a good answer can itself fail.
void Engine::finishAgentJob(const AgentJobs::Snapshot &snapshot, Outcome<Agent::Output> result)
{
    const QDateTime now = m_store.clock().now();
    std::optional<QString> title;
    QString body;
    if (result.value) {
        try {
            title = AgentJobs::applyOutput(m_store, snapshot, *result.value, now);
            if (!title)
                return; // the job was deleted during the run; the next save keeps the run record
            keepTextsSendable(snapshot.loopID);
            body = result.value->summary;
            // A run that ends on a question puts the question to the owner, not its own summary
            // (which may speak of a draft it never made).
            const QList<Step> jobSteps = StoreViews::steps(m_store, snapshot.loopID);
            // A draft awaiting approval keeps the summary as the notice. With a question and no
            // such draft, the question's text replaces it, or a fixed text when the question is
            // about routing.
            const bool drafted = std::any_of(jobSteps.cbegin(), jobSteps.cend(), [](const Step &step) {
                return step.kind == StepKind::draft && step.awaitsApproval();
            });
            if (const std::optional<Step> question = OpenQuestion::of(jobSteps); question && !drafted)
                body = OpenQuestion::asksRouting(*question) ? OpenQuestion::routingText() : question->body;
        } catch (...) {
            // Moves the failure into the result, so the branch below records it just like a
            // failure of the tool.
            result.error = std::current_exception();
        }
    }
    if (result.error) {
        const QString error = describeError(result.error);
        title = AgentJobs::recordFailure(m_store, snapshot.loopID, snapshot.runID, snapshot.runner, error, now);
        // No title means there is no job left to tell the owner about.
        if (!title)
            return;
        body = AgentJobs::noticeBody(error);
    }
    if (m_notifier)
        m_notifier->post(*title, body, snapshot.loopID + QStringLiteral("-agent"), snapshot.loopID);
    (void)m_store.save();
}

// True means the job was marked started and handed over; it says nothing about how the run ends.
bool Engine::startAgentRun(const QString &loopID, const QString &runner)
{
    if (!canRun())
        return false;
    if (!m_store.index(loopID) || m_store.loops().at(*m_store.index(loopID)).agentState == u"running")
        return false;
    const QDateTime now = m_store.clock().now();
    AgentJobs::markStarted(m_store, loopID, runner, now);
    // The previous run's output goes at once, so it can't be taken for the answer of the run now
    // starting.
    m_store.editLoop(*m_store.index(loopID), [&](Loop &edited) { edited.agentOutput.reset(); });
    (void)m_store.save();
    runBeside(agentJob(loopID, runner));
    return true;
}

void Engine::runAgent(const QString &loopID, const QString &runner)
{
    (void)startAgentRun(loopID, runner);
}

void Engine::startDueComposerTasks()
{
    if (!canRun())
        return;
    // canRun passes every store when the engine was built without requiring setup, so read-only
    // and demo data are tested again here, together with the pause.
    if (m_store.paused() || m_store.readOnly() || m_store.isDemoData())
        return;
    const QDateTime now = m_store.clock().now();
    QStringList due;
    // Identifiers are gathered before anything starts, because starting a task edits the jobs and
    // the positions from timedJobs may not outlast that.
    for (const Loop &loop : LoopLifecycle::dueForReview(m_store.loops(), timedJobs().reviewable, now)) {
        if (loop.origin == LoopOrigin::composer && loop.conversationIDs.isEmpty())
            due.append(loop.id);
    }
    if (due.isEmpty())
        return;
    // Clears all four dates together, since one left in the past could make the task due again at
    // a later tick.
    auto clearDates = [this](const QString &loopID) {
        const std::optional<qsizetype> index = m_store.index(loopID);
        if (!index)
            return;
        m_store.editLoop(*index, [&](Loop &loop) {
            loop.visibleFrom.reset();
            loop.dueAt.reset();
            loop.snoozedUntil.reset();
            loop.nextCheckAt.reset();
        });
    };
    for (const QString &loopID : std::as_const(due)) {
        const std::optional<qsizetype> index = m_store.index(loopID);
        if (!index || m_activeJobs.contains(loopID))
            continue;
        // A task with no agent as its handler is the owner's own: it loses its dates and moves to
        // needsYou, with no run started.
        const QString handler = m_store.loops().at(*index).handler;
        if (handler == u"claude" || handler == u"codex") {
            // The dates go only with a start that happened: a refused one stays due.
            if (startAgentRun(loopID, handler))
                clearDates(loopID);
        } else {
            clearDates(loopID);
            const std::optional<qsizetype> again = m_store.index(loopID);
            m_store.editLoop(*again, [&](Loop &loop) { LoopLifecycle::transition(loop, LoopState::needsYou, now); });
        }
    }
    (void)m_store.save();
}

QCoro::Task<QString> Engine::compose(QString text, QString runner, std::optional<QDateTime> at, QString mode)
{
    // The reasons are tried in turn, and setup is what remains: canRun fails only for a read-only
    // store, demo data or unfinished setup.
    if (!canRun()) {
        if (m_store.readOnly())
            throw CorvickError(QStringLiteral("Corvick can\u2019t save changes to this data folder."));
        if (m_store.isDemoData())
            throw CorvickError(QStringLiteral("Agent work is off in the demo."));
        throw CorvickError(QStringLiteral("Finish setup first."));
    }
    // Tested before the job is created, so a wrong runner leaves nothing behind in the store.
    if (runner != u"claude" && runner != u"codex")
        throw CorvickError(QStringLiteral("Runner must be claude or codex."));
    const QString loopID = Composer::createComposerLoop(m_store, text, runner, at, mode, m_store.clock().now(), true);
    Composer::routeNamedNumber(m_store, loopID);
    const QPointer<Engine> self(this);
    // Without a time the run is awaited here, and its failure does not reach the caller, as
    // agentJob catches it. With a time the job just waits in the store for startDueComposerTasks.
    if (!at) {
        QCoro::Task<void> job = agentJob(loopID, runner);
        co_await std::move(job);
        // The engine may have gone during the run. The identifier is this coroutine's own copy and
        // can still be returned, but the timer below can't be armed.
        if (!self)
            co_return loopID;
    }
    armScheduledRelease();
    co_return loopID;
}

void Engine::chatStartAgent(const QString &loopID, const QString &runner)
{
    if (m_store.isDemoData())
        return;
    // Goes straight to agentJob, so the job is marked started only once its frame is ready, where
    // startAgentRun marks it beforehand.
    runBeside(agentJob(loopID, runner));
}

void Engine::chatGuide(const QString &loopID, const QString &text)
{
    // The guidance is stored before the job is queued, so the new evaluation can find it. The
    // `true` below is the force flag.
    guide(m_store, loopID, std::nullopt, GuideKind::freeText, text, true, m_store.clock().now());
    queueReevaluation(loopID, true);
}

} // namespace Corvick
