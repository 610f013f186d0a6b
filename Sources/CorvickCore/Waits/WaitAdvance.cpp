// Advancing waits and drafting nudges.
#include "CorvickCore/Waits/WaitAdvance.hpp"

#include "CorvickCore/Routines/RoutineAttach.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"
#include "CorvickCore/Waits/WaitResolution.hpp"
#include "CorvickCore/Waits/WaitSteps.hpp"

#include <QHash>
#include <QUuid>

#include <algorithm>

namespace Corvick {

using namespace WaitSteps;

namespace {

const QString kCannedReplyPrefix = QStringLiteral("Reply: ");

// The first active next-check routine of the job's scope whose recipient classes cover the
// waited-on party's role ("unknown" for a party without one).
std::optional<QString> nudgeRoutine(const Store &store, const Loop &loop, const StepWait &wait)
{
    const QList<LoopParty> active = loop.activeParties();
    const auto party = std::find_if(active.begin(), active.end(),
                                    [&](const LoopParty &candidate) { return candidate.id == wait.partyID; });
    if (party == active.end())
        return std::nullopt;
    const QString roleWord = party->role ? toWord(*party->role) : QStringLiteral("unknown");
    for (const PolicyKit::Routine &routine : store.routines()) {
        if (routine.status != PolicyKit::Routine::Status::Active)
            continue;
        if (routine.projectID && loop.projectID != routine.projectID)
            continue;
        const bool covers = std::any_of(routine.recipientClasses.begin(), routine.recipientClasses.end(),
                                        [&](const PolicyKit::RecipientClass &cls) { return cls.name == roleWord; });
        if (covers && std::holds_alternative<PolicyKit::RoutineTrigger::NextCheck>(routine.trigger.value))
            return routine.id();
    }
    return std::nullopt;
}

// The first "Reply: " rule of the first routine with this identifier, without its prefix.
std::optional<QString> cannedReply(const Store &store, const QString &routineID)
{
    const QList<PolicyKit::Routine> &routines = store.routines();
    const auto routine = std::find_if(routines.begin(), routines.end(),
                                      [&](const PolicyKit::Routine &candidate) { return candidate.id() == routineID; });
    if (routine == routines.end())
        return std::nullopt;
    for (const QString &rule : routine->rules)
        if (rule.startsWith(kCannedReplyPrefix))
            return rule.mid(kCannedReplyPrefix.size());
    return std::nullopt;
}

} // namespace

void advanceWaits(Store &store, const QDateTime &now)
{
    if (store.readOnly())
        return;
    // One pass collects every watching wait, grouped by job for the answer search; no step changes
    // status below, so the groups stay what a fresh look-up would give.
    QList<qsizetype> watching;
    QHash<QString, QList<qsizetype>> byLoop;
    {
        const QList<Step> &steps = store.steps();
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step &step = steps.at(i);
            if (step.kind == StepKind::wait && step.status == QLatin1String("watching")) {
                watching.append(i);
                if (step.loopID)
                    byLoop[*step.loopID].append(i);
            }
        }
    }

    for (const qsizetype position : watching) {
        // The cheap tests come first; every test only reads, so their order changes no outcome.
        const Step wait = store.steps().at(position);
        if (!wait.loopID || !wait.wait || wait.wait->nudgeAt > now || wait.wait->nudgeStepID)
            continue;
        const QString loopID = *wait.loopID;
        const auto loopIndex = store.index(loopID);
        if (!loopIndex || store.loops().at(*loopIndex).state == LoopState::done)
            continue;
        const auto askingIndex = store.approvalIndex(wait.wait->askStepID);
        if (!askingIndex)
            continue;
        if (WaitResolution::answerAmong(store, loopID, byLoop.value(loopID)))
            continue;
        const auto waitIndex = store.approvalIndex(wait.id);
        // Another step listed earlier under the same identifier would take the nudge's record.
        if (!waitIndex || !store.steps().at(*waitIndex).wait)
            continue;

        const Loop loop = store.loops().at(*loopIndex);
        const QString name = WaitPolicy::shortName(wait.wait->name);
        Step nudge = store.steps().at(*askingIndex);
        nudge.id =
            kNudgePrefix + wait.id + QLatin1Char(':') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        nudge.title = QStringLiteral("Nudge ") + name;
        nudge.body = QStringLiteral("Hi ") + name + QStringLiteral(", do you have an update on my question?");
        nudge.dependsOn.clear();
        redraft(nudge, now);

        if (const auto routineID = nudgeRoutine(store, loop, *wait.wait)) {
            nudge.routineID = routineID;
            if (auto reply = cannedReply(store, *routineID))
                nudge.body = *reply;
            attachRoutine(store, *routineID, loopID);
        }
        nudge.routineTriggerKey = nudge.id;
        nudge.conversationVersion = activityVersion(store.conversations(), nudge.conversationID).value_or(0);
        nudge.partyVersions = store.partyVersions(loop);
        nudge.partyActivityAt = store.partyActivity(loop);

        store.editSteps([&](QList<Step> &steps) {
            steps[*waitIndex].wait->nudgeStepID = nudge.id;
            steps.append(nudge);
        });
        store.editLoops([&](QList<Loop> &loops) { loops[*loopIndex].nextCheckAt.reset(); });
    }
}

} // namespace Corvick
