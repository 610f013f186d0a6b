// Resolving and ending waits.
#include "CorvickCore/Waits/WaitResolution.hpp"

#include "CorvickCore/Ledger/EvaluationStamp.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreEvaluationStamp.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Waits/Evaluation.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"
#include "CorvickCore/Waits/WaitSteps.hpp"

#include <algorithm>
#include <vector>

namespace Corvick {

using namespace WaitSteps;

namespace {

using EvaluationStamp::isWatchingWait;

QList<qsizetype> watchingPositions(const Store &store, const QString &loopID)
{
    if (const auto index = store.index(loopID); index && store.loops().at(*index).state == LoopState::done)
        return {};
    // The job's steps through the store's step index, in list order.
    QList<qsizetype> positions = store.stepsInGroup(loopID);
    positions.removeIf([&](qsizetype i) { return !isWatchingWait(store.steps().at(i)); });
    return positions;
}

// Whether a ledger message, read as from `party`, answers the wait.
bool answers(const LedgerMessage &message, const LoopParty *party, const StepWait &wait)
{
    return party && party->id == wait.partyID && message.direction != LedgerMessage::Direction::outbound &&
           wholeSeconds(message.at) > wholeSeconds(wait.askedAt);
}

// Fills the one step that waited for a yes or a no.
void fillWaitingStep(Step &step, const WaitAnswer &answer, const QDateTime &now, const QMap<QString, qint64> &versions,
                     const QMap<QString, QDateTime> &activity, const Store &store)
{
    step.body = *answer.dependent_body;
    if (answer.dependent_title)
        step.title = answer.dependent_title;
    redraft(step, now);
    step.partyVersions = versions;
    step.partyActivityAt = activity;
    if (const auto version = activityVersion(store, step.conversationID))
        step.conversationVersion = *version;
}

// The owner's reply to a question back, drafted as a copy of the step that asked.
Step draftedReply(const Step &asking, const QString &waitID, const StepWait &wait, const QString &body,
                  const QDateTime &now, const QMap<QString, qint64> &versions, const QMap<QString, QDateTime> &activity,
                  const Store &store)
{
    Step reply = asking;
    reply.id = kReplyPrefix + waitID;
    reply.title = QStringLiteral("Reply to ") + WaitPolicy::shortName(wait.name);
    reply.body = body;
    reply.dependsOn = {waitID};
    redraft(reply, now);
    reply.partyVersions = versions;
    reply.partyActivityAt = activity;
    reply.conversationVersion = activityVersion(store, reply.conversationID).value_or(0);
    return reply;
}

// The question to the owner when the answer does not say what to do.
Step clarifyingQuestion(const QString &waitID, const StepWait &wait, const LedgerMessage &message,
                        const QString &loopID, const QDateTime &now)
{
    Step question;
    question.id = kClarifyPrefix + waitID;
    question.kind = StepKind::question;
    question.subject = QStringLiteral("What should happen next?");
    question.body = wait.name + QStringLiteral(" replied: \u201C") + WaitPolicy::oneLine(message.text) +
                    QStringLiteral("\u201D. What should happen next?");
    question.why = QStringLiteral("Your answer is needed");
    question.by = kWrittenBy;
    StepLifecycle::plan(question, StepStatus::pending);
    question.revision = 1;
    question.conversationVersion = 0;
    question.loopID = loopID;
    question.createdAt = now;
    return question;
}

} // namespace

QList<Step> watchingWaits(const Store &store, const QString &loopID)
{
    QList<Step> waits;
    for (const qsizetype position : watchingPositions(store, loopID))
        waits.append(store.steps().at(position));
    return waits;
}

std::optional<AnsweredWait> WaitResolution::answerAmong(Store &store, const Loop &loop,
                                                        const QList<qsizetype> &waitPositions)
{
    const qsizetype first =
        std::find_if(waitPositions.begin(), waitPositions.end(),
                     [&](qsizetype position) { return store.steps().at(position).wait.has_value(); }) -
        waitPositions.begin();
    // Without a wait record to answer, the ledger need not be built at all.
    if (first == waitPositions.size())
        return std::nullopt;
    // The first wait (in the order given) with an answer, and its first answer in the ledger. The
    // ledger is read once, in place; only an answer is copied out, as the ledger lists it.
    std::vector<std::optional<LedgerMessage>> found(size_t(waitPositions.size()));
    StoreLedger::visitLedger(store, loop, [&](const LedgerMessage &message, const LoopParty *party) {
        for (qsizetype i = 0; i < waitPositions.size(); ++i) {
            const std::optional<StepWait> &wait = store.steps().at(waitPositions.at(i)).wait;
            if (found[size_t(i)] || !wait || !answers(message, party, *wait))
                continue;
            LedgerMessage &answer = found[size_t(i)].emplace(message);
            answer.partyID = party->id;
            answer.role = party->role;
        }
        // Nothing later can come before an answer to the first wait.
        return !found[size_t(first)];
    });
    for (qsizetype i = 0; i < waitPositions.size(); ++i)
        if (found[size_t(i)])
            return AnsweredWait{store.steps().at(waitPositions.at(i)), *found[size_t(i)]};
    return std::nullopt;
}

std::optional<AnsweredWait> waitAnswer(Store &store, const QString &loopID)
{
    const auto index = store.index(loopID);
    if (!index)
        return std::nullopt;
    const Loop loop = store.loops().at(*index);
    return WaitResolution::answerAmong(store, loop, watchingPositions(store, loopID));
}

void resolveWait(Store &store, const QString &loopID, const std::optional<WaitAnswer> &answer, const Step &step,
                 const LedgerMessage &message)
{
    if (store.readOnly())
        return;
    const auto waitIndex = store.approvalIndex(step.id);
    if (!waitIndex)
        return;
    const Step current = store.steps().at(*waitIndex);
    const auto loopIndex = store.index(loopID);
    if (StepLifecycle::status(current) != StepStatus::watching || !loopIndex || !current.wait)
        return;
    const StepWait wait = *current.wait;
    // A reply in the question's own second does not count: see wholeSeconds.
    if (!message.partyID || *message.partyID != wait.partyID || wholeSeconds(message.at) <= wholeSeconds(wait.askedAt))
        return;

    const QString waitID = current.id;
    const QDateTime now = store.clock().now();
    const WaitAnswer reading = answer.value_or(WaitAnswer{});

    QList<qsizetype> waiting;
    for (qsizetype i = 0; i < store.steps().size(); ++i) {
        const Step &candidate = store.steps().at(i);
        if (candidate.loopID == loopID && StepLifecycle::status(candidate) == StepStatus::later &&
            candidate.dependsOn.contains(waitID))
            waiting.append(i);
    }
    const bool fillsStep = (reading.kind == WaitAnswer::Kind::yes || reading.kind == WaitAnswer::Kind::no) &&
                           reading.dependent_body && !reading.dependent_body->trimmed().isEmpty() &&
                           waiting.size() == 1;
    const std::optional<qsizetype> askingIndex = store.approvalIndex(wait.askStepID);
    const bool draftsReply = !fillsStep && reading.kind == WaitAnswer::Kind::question && reading.reply_body &&
                             !reading.reply_body->isEmpty() && askingIndex;

    const Loop loop = store.loops().at(*loopIndex);
    const QMap<QString, qint64> versions =
        fillsStep || draftsReply ? StoreParties::partyVersions(store, loop) : QMap<QString, qint64>();
    const QMap<QString, QDateTime> activity =
        fillsStep || draftsReply ? StoreParties::partyActivity(store, loop) : QMap<QString, QDateTime>();

    LoopState nextState = LoopState::needsInput;
    store.editAllSteps([&](QList<Step> &steps) {
        Step &resolved = steps[*waitIndex];
        StepLifecycle::resolve(resolved);
        resolved.wait->resolvedAt = message.at;
        resolved.wait->answerMessageID = message.id;
        resolved.wait->answerQuote = WaitPolicy::oneLine(message.text);

        if (wait.nudgeStepID) {
            if (const auto nudge = firstStep(steps, *wait.nudgeStepID);
                nudge && steps.at(*nudge).kind != StepKind::wait)
                StepLifecycle::withdraw(steps[*nudge]);
        }

        if (fillsStep) {
            fillWaitingStep(steps[waiting.first()], reading, now, versions, activity, store);
            nextState = LoopState::readyForYou;
        } else if (draftsReply) {
            const Step reply =
                draftedReply(steps.at(*askingIndex), waitID, wait, *reading.reply_body, now, versions, activity, store);
            for (const qsizetype position : waiting)
                replaceDependency(steps[position].dependsOn, waitID, reply.id);
            steps.append(reply);
            nextState = LoopState::readyForYou;
        } else {
            steps.append(clarifyingQuestion(waitID, wait, message, loopID, now));
        }
    });
    store.editLoop(*loopIndex, [&](Loop &edited) {
        // Written directly: the answer decides the state, not the lifecycle's transition rules.
        edited.state = nextState;
        edited.reply.clear();
        edited.nextCheckAt.reset();
    });
    finishEvaluation(store, loopID, now);
}

void endWaits(Store &store, const QString &loopID)
{
    EvaluationStamp::endWaits(store, loopID);
}

} // namespace Corvick
