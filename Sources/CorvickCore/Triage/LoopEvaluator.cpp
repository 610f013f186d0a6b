// Job re-evaluation.
#include "CorvickCore/Triage/LoopEvaluator.hpp"

#include "CorvickCore/Context/ContextFrames.hpp"
#include "CorvickCore/Context/ContextProvider.hpp"
#include "CorvickCore/Context/ContextQuestions.hpp"
#include "CorvickCore/Context/Corrections.hpp"
#include "CorvickCore/Evidence/Evidence.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Triage/TriageApply.hpp"
#include "CorvickCore/Waits/Evaluation.hpp"
#include "CorvickCore/Waits/WaitResolution.hpp"

#include <QPointer>

#include <algorithm>

namespace Corvick::LoopEvaluator {

namespace {

std::optional<Loop> find(const Store &store, const QString &loopID)
{
    const auto index = store.index(loopID);
    return index ? std::optional<Loop>(store.loops().at(*index)) : std::nullopt;
}

// Whether nothing moved since the job was last evaluated: the same party versions, and no message
// of the owner after the evaluation. New activity of the other side alone shows in the versions.
bool unchanged(const Store &store, const Loop &loop)
{
    if (!loop.evaluatedAt || !loop.evaluatedVersions ||
        *loop.evaluatedVersions != StoreParties::partyVersions(store, loop))
        return false;
    const QList<Conversation> conversations = StoreParties::partyConversations(store, loop);
    return std::all_of(conversations.begin(), conversations.end(), [&](const Conversation &conversation) {
        return !conversation.lastOutboundAt || *conversation.lastOutboundAt <= *loop.evaluatedAt;
    });
}

// The latest activity over the job's conversations; absent when it has none.
std::optional<QDateTime> latestActivity(const Store &store, const Loop &loop)
{
    std::optional<QDateTime> latest;
    for (const Conversation &conversation : StoreParties::partyConversations(store, loop)) {
        const QDateTime at = std::max(conversation.lastActivityAt.value_or(Fmt::distantPast()),
                                      conversation.lastOutboundAt.value_or(Fmt::distantPast()));
        if (!latest || at > *latest)
            latest = at;
    }
    return latest;
}

// Whether a snoozed job has news of its own since it was last judged: someone wrote on a
// conversation it holds, or on one of its own people's (not those it only shares a place with or
// names). Another tenant's message about her own matter is hers and must not wake it.
bool hasOwnNews(const Store &store, const Loop &loop)
{
    if (!loop.evaluatedAt)
        return true;
    Loop own = loop;
    if (own.parties)
        own.parties->removeIf([](const LoopParty &party) {
            return party.linkedBy == LoopParty::LinkedBy::place || party.linkedBy == LoopParty::LinkedBy::mentioned;
        });
    const QList<Conversation> conversations = StoreParties::partyConversations(store, own);
    return std::any_of(conversations.begin(), conversations.end(), [&](const Conversation &conversation) {
        return conversation.lastActivityAt && *conversation.lastActivityAt > *loop.evaluatedAt;
    });
}

// The job's action when its context still has gaps: the first open question of the job.
QString gapAction(const Store &store, const QString &loopID)
{
    for (const ContextQuestion &question : store.questions())
        if (question.loopID == loopID && !question.answered)
            return question.text;
    return QStringLiteral("More context needed");
}

void finish(Store &store, const QString &loopID)
{
    finishEvaluation(store, loopID, store.clock().now());
    store.save();
}

} // namespace

QString comparisonForm(const Loop &loop)
{
    Loop copy = loop;
    copy.updatedAt = copy.createdAt;
    copy.lastNotifiedAt.reset();
    copy.agentState.reset();
    copy.agentOutput.reset();
    return StoreJson::json(copy);
}

QCoro::Task<bool> reevaluate(Store &store, QString loopID, bool force, Resolve resolve, Model model)
{
    // The store outlives every evaluation in the program; the guard only keeps a closing store
    // from being touched after a suspension.
    const QPointer<Store> alive(&store);
    if (store.readOnly())
        co_return false;
    const std::optional<Loop> start = find(store, loopID);
    if (!start || start->conversationIDs.isEmpty())
        co_return false;
    // Closing a job is the owner's word on it, and only he takes it back: news on its conversation
    // goes to triage, which opens a job of its own for it, so judging this one again would leave
    // two jobs answering one message.
    if (start->status == Loop::Status::done)
        co_return false;
    if (!force && unchanged(store, *start))
        co_return false;
    // A snoozed job sleeps on until news of its own comes: judged again on anything else, it would
    // lose its snooze and come back with a draft nobody asked for.
    if (!force && start->snoozedUntil && *start->snoozedUntil > store.clock().now() && !hasOwnNews(store, *start)) {
        finish(store, loopID);
        co_return false;
    }

    const QString beforeResolve = comparisonForm(*start);
    QCoro::Task<ContextFrame> resolving = resolve(*start);
    const ContextFrame resolvedFrame = co_await std::move(resolving);
    if (!alive)
        co_return false;
    const std::optional<Loop> resolved = find(store, loopID);
    if (!resolved || comparisonForm(*resolved) != beforeResolve)
        co_return false;
    // What the owner already answered for this job counts: the model judges, and the job is
    // drafted, with the frame his answers completed.
    const ContextFrame frame = ContextQuestions::enforceContext(store, resolvedFrame, loopID);
    applyEvidence(store, loopID);
    const std::optional<Loop> current = find(store, loopID);
    if (!current)
        co_return false;
    const bool pendingGuidance = current->pendingGuidanceID.has_value();
    if (!pendingGuidance && !watchingWaits(store, loopID).isEmpty() && !waitAnswer(store, loopID)) {
        finish(store, loopID);
        co_return true;
    }

    const QString beforeModel = comparisonForm(*current);
    const QMap<QString, qint64> versions = StoreParties::partyVersions(store, *current);
    const std::optional<QDateTime> activity = latestActivity(store, *current);
    QList<LedgerMessage> ledger = StoreLedger::ledger(store, *current);
    QCoro::Task<Triage::Result> judging = model(*current, frame, std::move(ledger));
    Triage::Result result = co_await std::move(judging);
    if (!alive)
        co_return false;
    const std::optional<Loop> judged = find(store, loopID);
    if (!judged || comparisonForm(*judged) != beforeModel || StoreParties::partyVersions(store, *judged) != versions ||
        latestActivity(store, *judged) != activity)
        co_return false;

    result.loop_id = loopID;
    ThreadCtx thread = ResolverInput::fromLoop(*judged, store.projects(), {}, {}).thread;
    thread.isSnapshot = true;
    const QDateTime now = store.clock().now();
    applyTriage(store, result, thread, frame, now);

    const bool hasGaps = !ContextFrames::gaps(frame).isEmpty();
    const QString action = hasGaps ? gapAction(store, loopID) : result.action;
    const bool hasWait = std::any_of(store.steps().begin(), store.steps().end(), [&](const Step &step) {
        return step.loopID == loopID && step.kind == StepKind::wait;
    });
    if (const auto index = store.index(loopID))
        store.editLoop(*index, [&](Loop &loop) {
            loop.action = action;
            loop.agentTask = result.agent_task;
            loop.why = result.why;
            if (!hasGaps && !hasWait)
                LoopLifecycle::transition(loop, result.state, now);
        });
    if (pendingGuidance && start->action != result.action)
        Corrections::proposeCorrection(store, loopID, result.action);
    if (const auto index = store.index(loopID))
        store.editLoop(*index, [&](Loop &edited) { edited.pendingGuidanceID.reset(); });
    finish(store, loopID);
    co_return true;
}

} // namespace Corvick::LoopEvaluator
