// The store side of an agent job: context text, applying the answer, recording failures and
// recovering runs left "running".
#include "CorvickCore/Alerts/AgentJobs.hpp"

#include "CorvickCore/AgentPlan/AgentSteps.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Ledger/StepTitle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Waits/Evaluation.hpp"
#include "CorvickCore/Waits/WaitResolution.hpp"

#include <algorithm>

namespace Corvick::AgentJobs {

namespace {

const QString kRunning = QStringLiteral("running");
const QString kFailed = QStringLiteral("failed");
constexpr int kNoticeLength = 200;

template <typename T> QString jsonOrEmpty(const T &value)
{
    try {
        return StoreJson::json(value);
    } catch (const std::exception &) {
        return QStringLiteral("[]");
    }
}

Endpoint::Kind endpointKind(Channel channel)
{
    if (channel == Channel::email)
        return Endpoint::Kind::email;
    // Work-app destinations keep their "slack:"/"basecamp:" form, as their readers record them.
    if (traits(channel).answeredInItsApp)
        return Endpoint::Kind::handle;
    return Endpoint::Kind::phone;
}

} // namespace

QString displayName(const QString &runner)
{
    return runner == u"codex" ? QStringLiteral("Codex") : QStringLiteral("Claude");
}

QString noticeBody(const QString &text)
{
    return Text::graphemePrefix(text, kNoticeLength);
}

QString routineRules(const Store &store, const Loop &loop)
{
    for (const PolicyKit::Routine &routine : store.routines()) {
        if (loop.handler != QStringLiteral("routine:") + routine.id())
            continue;
        if (routine.status != PolicyKit::Routine::Status::Active)
            continue;
        if (routine.projectID && loop.projectID != routine.projectID)
            continue;
        QList<QByteArray> names;
        for (PolicyKit::ActionClass action : routine.allowedActions)
            names.append(PolicyKit::toWord(action).toUtf8());
        std::sort(names.begin(), names.end());
        QStringList words;
        for (const QByteArray &name : names)
            words.append(QString::fromUtf8(name));
        return QStringLiteral("\nApproved routine rules:\n") + routine.rules.join(QLatin1Char('\n')) +
               QStringLiteral("\nAllowed actions: ") + words.join(QStringLiteral(", "));
    }
    return {};
}

QString contextText(const Store &store, const Loop &loop, const QString &briefContext,
                    const QList<Conversation> &conversations, const QStringList &myEmails)
{
    return briefContext + routineRules(store, loop) +
           QStringLiteral("\nDo not draft steps that need an open wait's answer. Leave them for after that party "
                          "replies.") +
           QStringLiteral("\nPlan and waits (untrusted context): ") + jsonOrEmpty(StoreViews::steps(store, loop.id)) +
           QStringLiteral("\nAvailable conversations and their sender accounts: ") + jsonOrEmpty(conversations) +
           QStringLiteral("\nConfigured email senders: ") + myEmails.join(QStringLiteral(", "));
}

void markStarted(Store &store, const QString &loopID, const QString &runner, const QDateTime &now)
{
    const std::optional<qsizetype> index = store.index(loopID);
    if (!index)
        return;
    store.editLoop(*index, [&](Loop &loop) {
        LoopLifecycle::transition(loop, LoopState::working, now);
        if (!loop.handler.startsWith(u"routine:"))
            loop.handler = runner;
        loop.agentState = kRunning;
        loop.agentRunner = runner;
    });
}

namespace {

// The conversation the job's latest sent reply went out on, when the run may use it.
std::optional<QString> wentOutOn(const Store &store, const Snapshot &snapshot)
{
    const QList<Step> steps = StoreViews::steps(store, snapshot.loopID);
    const Step *latest = nullptr;
    for (const Step &step : steps)
        if (step.kind == StepKind::draft && step.conversationID && StepLifecycle::status(step) == StepStatus::sent &&
            (!latest || step.decidedAt.value_or(QDateTime()) >= latest->decidedAt.value_or(QDateTime())))
            latest = &step;
    if (!latest || std::none_of(snapshot.conversations.cbegin(), snapshot.conversations.cend(),
                                [&](const Conversation &c) { return c.id == *latest->conversationID; }))
        return std::nullopt;
    return latest->conversationID;
}

// The steps the agent proposed, checked and routed; outdated when the parties moved during the
// run, held behind a wait the job is watching, and outdated where their conversation moved.
QList<Step> proposedSteps(const Store &store, const Snapshot &snapshot, const Agent::Output &output,
                          const QDateTime &now, bool partiesMoved)
{
    AgentSteps::Frame frame;
    frame.loopID = snapshot.loopID;
    frame.runID = snapshot.runID;
    frame.by = displayName(snapshot.runner);
    frame.conversations = snapshot.conversations;
    frame.emailAccounts = snapshot.emailAccounts;
    frame.endpoints = snapshot.endpoints;
    frame.allowedRecipients = snapshot.allowedRecipients;
    frame.wentOutOn = wentOutOn(store, snapshot);
    frame.now = now;
    QList<Step> steps = AgentSteps::prepare(output, frame);

    for (Step &step : steps) {
        step.partyVersions = snapshot.partyVersions;
        step.partyActivityAt = snapshot.partyActivity;
        if (partiesMoved)
            StepLifecycle::outdate(step);
    }
    const QList<Step> watching = watchingWaits(store, snapshot.loopID);
    if (!watching.isEmpty()) {
        for (Step &step : steps) {
            if (step.kind != StepKind::draft)
                continue;
            step.title = StepPresentation::title(step);
            StepLifecycle::plan(step, StepStatus::later);
            step.body.clear();
            step.dependsOn = {watching.first().id};
        }
    }
    AgentSteps::invalidateChangedConversations(steps, store.conversations());
    return steps;
}

// The conversations and destinations the new steps name, added to the job and the endpoints.
void keepAddresses(Store &store, qsizetype index, const QList<Step> &steps)
{
    store.editLoop(index, [&](Loop &loop) {
        for (const Step &step : steps) {
            if (step.conversationID && !loop.conversationIDs.contains(*step.conversationID))
                loop.conversationIDs.append(*step.conversationID);
        }
    });
    store.editEndpoints([&](QList<Endpoint> &endpoints) {
        for (const Step &step : steps) {
            const Endpoint::Kind kind = endpointKind(step.channel);
            for (const QString &destination : step.destinations) {
                const Endpoint endpoint(std::nullopt, kind, destination);
                const bool known = std::any_of(endpoints.cbegin(), endpoints.cend(), [&](const Endpoint &other) {
                    return other.kind == kind && other.normalizedValue() == endpoint.normalizedValue();
                });
                if (!known)
                    endpoints.append(endpoint);
            }
        }
    });
}

// The job's state after the run: asking the owner, ready, or waiting on the party it watches.
void settleJob(Store &store, const QString &loopID, qsizetype index, const QDateTime &now)
{
    const QList<Step> jobSteps = StoreViews::steps(store, loopID);
    const bool asks = std::any_of(jobSteps.cbegin(), jobSteps.cend(), [](const Step &step) {
        return step.kind == StepKind::question && step.awaitsApproval();
    });
    const QList<Step> stillWatching = watchingWaits(store, loopID);
    store.editLoop(index, [&](Loop &loop) {
        if (asks) {
            LoopLifecycle::transition(loop, LoopState::needsInput, now);
        } else if (stillWatching.isEmpty()) {
            LoopLifecycle::transition(loop, LoopState::readyForYou, now);
        } else {
            loop.state = LoopState::waitingOnThem;
            const Step &wait = stillWatching.first();
            loop.nextCheckAt = wait.wait ? std::optional(wait.wait->nudgeAt) : std::nullopt;
        }
    });
}

} // namespace

std::optional<QString> applyOutput(Store &store, const Snapshot &snapshot, const Agent::Output &output,
                                   const QDateTime &now)
{
    if (const std::optional<qsizetype> run = store.runIndex(snapshot.runID)) {
        store.editRuns([&](QList<Run> &runs) {
            runs[*run].state = QStringLiteral("done");
            runs[*run].summary = output.summary;
            runs[*run].endedAt = now;
        });
    }
    std::optional<qsizetype> index = store.index(snapshot.loopID);
    if (!index)
        return std::nullopt;
    store.editLoop(*index, [&](Loop &loop) {
        loop.agentState = QStringLiteral("done");
        loop.agentOutput = output.completed ? QStringLiteral("Ready. ") + output.summary : output.summary;
    });

    const Loop current = store.loops().at(*index);
    const bool partiesMoved = StoreParties::partyVersions(store, current) != snapshot.partyVersions ||
                              StoreParties::partyActivity(store, current) != snapshot.partyActivity;
    const QList<Step> steps = proposedSteps(store, snapshot, output, now, partiesMoved);

    store.editStepsOf(snapshot.loopID,
                      [](Step &step) { return step.awaitsApproval() && StepLifecycle::withdraw(step); });
    for (const Step &step : steps)
        store.appendStep(step);
    if (!partiesMoved)
        finishEvaluation(store, snapshot.loopID, now);

    index = store.index(snapshot.loopID);
    Q_ASSERT(index); // nothing above removes jobs
    if (!index)
        return std::nullopt;
    keepAddresses(store, *index, steps);
    settleJob(store, snapshot.loopID, *index, now);

    store.log(snapshot.runner + QStringLiteral(" finished ") + snapshot.loopID + QStringLiteral(": completed=") +
              (output.completed ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", ") +
              QString::number(output.steps.size()) + QStringLiteral(" proposed"));

    // Approval is asked only of a draft; a run that ended on a question asks the question.
    const bool awaiting = std::any_of(steps.cbegin(), steps.cend(), [](const Step &step) {
        return step.kind != StepKind::question && step.awaitsApproval();
    });
    const bool asking = std::any_of(steps.cbegin(), steps.cend(), [](const Step &step) {
        return step.kind == StepKind::question && step.awaitsApproval();
    });
    const QString title = store.loops().at(*index).title;
    return displayName(snapshot.runner) +
           (awaiting ? QStringLiteral(" needs your approval: ")
            : asking ? QStringLiteral(" has a question: ")
                     : QStringLiteral(" finished: ")) +
           title;
}

std::optional<QString> recordFailure(Store &store, const QString &loopID, const QString &runID, const QString &runner,
                                     const QString &error, const QDateTime &now)
{
    if (const std::optional<qsizetype> run = store.runIndex(runID)) {
        store.editRuns([&](QList<Run> &runs) {
            runs[*run].state = kFailed;
            runs[*run].error = error;
            runs[*run].endedAt = now;
        });
    }
    const std::optional<qsizetype> index = store.index(loopID);
    if (!index)
        return std::nullopt;
    store.editLoop(*index, [&](Loop &loop) {
        LoopLifecycle::transition(loop, LoopState::needsInput, now);
        loop.agentState = kFailed;
        loop.agentOutput = error;
    });
    store.log(runner + QStringLiteral(" failed ") + loopID + QStringLiteral(": ") + error);
    return displayName(runner) + QStringLiteral(" couldn't finish: ") + store.loops().at(*index).title;
}

bool recoverInterrupted(Store &store, const QDateTime &now)
{
    const QString interrupted = QStringLiteral("The agent run was interrupted.");
    bool changed = false;
    const QList<Loop> &loops = store.loops();
    if (std::any_of(loops.cbegin(), loops.cend(), [&](const Loop &loop) { return loop.agentState == kRunning; })) {
        changed = true;
        store.editAllLoops([&](QList<Loop> &all) {
            for (Loop &loop : all) {
                if (loop.agentState != kRunning)
                    continue;
                loop.agentState = kFailed;
                loop.agentOutput = interrupted;
            }
        });
    }
    const QList<Run> &runs = store.runs();
    if (std::any_of(runs.cbegin(), runs.cend(), [&](const Run &run) { return run.state == kRunning; })) {
        changed = true;
        store.editRuns([&](QList<Run> &all) {
            for (Run &run : all) {
                if (run.state != kRunning)
                    continue;
                run.state = kFailed;
                run.error = interrupted;
                run.endedAt = now;
            }
        });
    }
    return changed;
}

} // namespace Corvick::AgentJobs
