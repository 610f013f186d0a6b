// Owner guidance on a job.
#include "CorvickCore/Evidence/Guidance.hpp"

#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Ledger/EvaluationStamp.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Waits/Evaluation.hpp"
#include "CorvickCore/Waits/WaitInsertion.hpp"
#include "CorvickCore/Waits/WaitSteps.hpp"

namespace Corvick {

namespace {

void markDone(Step &step, const QString &text, const QDateTime &now)
{
    StepLifecycle::doneByOwner(step);
    step.evidenceNote = text;
    step.decidedAt = now;
}

// What the owner did by hand when he names no step: the job's next action, as a result step.
Step doneByHand(const Loop &loop, const QString &text, const QDateTime &now)
{
    Step step;
    step.kind = StepKind::result;
    step.revision = 1;
    step.id = Text::newIdentifier();
    step.subject = loop.action;
    step.body = text;
    step.why = QStringLiteral("Your guidance");
    step.by = QStringLiteral("You");
    StepLifecycle::plan(step, StepStatus::doneByYou);
    step.loopID = loop.id;
    step.createdAt = now;
    step.conversationVersion = 0;
    return step;
}

std::optional<LoopState> nextState(GuideKind kind)
{
    switch (kind) {
    case GuideKind::wrongPerson:
        return std::nullopt;
    case GuideKind::wait:
        return LoopState::waitingOnThem;
    case GuideKind::alreadyDone:
    case GuideKind::different:
    case GuideKind::freeText:
        return LoopState::needsYou;
    }
    return std::nullopt;
}

// A job told to wait: its watching waits nudge at the job's next check, and a nudge drafted but
// not sent is withdrawn.
void holdWaits(Store &store, const QString &loopID, const QDateTime &now)
{
    const Loop &loop = store.loops().at(*store.index(loopID));
    const QDateTime nudgeAt = loop.nextCheckAt.value_or(now);
    store.editAllSteps([&](QList<Step> &steps) {
        for (qsizetype i = 0; i < steps.size(); ++i) {
            if (steps.at(i).loopID != loopID || !EvaluationStamp::isWatchingWait(steps.at(i)) || !steps.at(i).wait)
                continue;
            steps[i].wait->nudgeAt = nudgeAt;
            const std::optional<QString> nudgeID = steps.at(i).wait->nudgeStepID;
            if (!nudgeID)
                continue;
            const auto nudge = WaitSteps::firstStep(steps, *nudgeID);
            if (nudge && StepLifecycle::outdate(steps[*nudge]))
                steps[i].wait->nudgeStepID.reset();
        }
    });
}

} // namespace

void guide(Store &store, const QString &loopID, const std::optional<QString> &stepID, GuideKind kind,
           const QString &text, bool replan, const QDateTime &now, const QTimeZone &zone)
{
    if (store.readOnly() || !store.index(loopID))
        return;
    const bool alreadyDone = kind == GuideKind::alreadyDone;

    LoopGuidance guidance;
    guidance.text = text;
    guidance.kind = kind;
    guidance.stepID = stepID;
    guidance.at = now;
    store.editLoop(*store.index(loopID), [&](Loop &loop) {
        if (!loop.guidance)
            loop.guidance = QList<LoopGuidance>();
        loop.guidance->append(guidance);
        if (kind == GuideKind::different || kind == GuideKind::freeText)
            loop.pendingGuidanceID = guidance.id;
        else
            loop.pendingGuidanceID.reset();
    });

    store.editStepsOf(loopID, [&](Step &step) {
        if (step.kind != StepKind::draft || !step.awaitsApproval())
            return false;
        if (!alreadyDone || !stepID || step.id != *stepID)
            return StepLifecycle::withdraw(step);
        markDone(step, text, now);
        return true;
    });

    if (alreadyDone && stepID) {
        const auto named = store.approvalIndex(*stepID);
        // A step the system sent or handed over stays as it is: marking it done by the owner
        // would erase the record that the system sent it.
        if (named && store.steps().at(*named).loopID == loopID &&
            StepLifecycle::status(store.steps().at(*named)) != StepStatus::sent &&
            StepLifecycle::status(store.steps().at(*named)) != StepStatus::opened)
            store.editStep(*named, [&](Step &edited) { markDone(edited, text, now); });
    } else if (alreadyDone) {
        const Step step = doneByHand(store.loops().at(*store.index(loopID)), text, now);
        store.appendStep(step);
    }

    const std::optional<LoopState> state = nextState(kind);
    store.editLoop(*store.index(loopID), [&](Loop &loop) {
        if (state)
            LoopLifecycle::transition(loop, *state, now);
        loop.reply.clear();
        if (replan)
            loop.evaluatedAt.reset();
    });

    if (alreadyDone && stepID)
        insertWaitIfNeeded(store, *stepID, now, zone);

    if (kind == GuideKind::wait && store.index(loopID)) {
        holdWaits(store, loopID, now);
        store.editLoop(*store.index(loopID),
                       [&](Loop &loop) { loop.action = QStringLiteral("Waiting until the next check"); });
        finishEvaluation(store, loopID, now);
    }

    store.save();
}

} // namespace Corvick
