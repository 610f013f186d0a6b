// Advancing waits and drafting nudges.
#include "CorvickCore/Waits/WaitAdvance.hpp"

#include "CorvickCore/Ledger/EvaluationStamp.hpp"
#include "CorvickCore/Routines/RoutineAttach.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"
#include "CorvickCore/Waits/WaitResolution.hpp"
#include "CorvickCore/Waits/WaitSteps.hpp"

#include <QHash>
#include <QSet>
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

QList<qsizetype> watchingWaitPositions(const QList<Step> &steps)
{
    QList<qsizetype> watching;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        if (EvaluationStamp::isWatchingWait(step))
            watching.append(i);
    }
    return watching;
}

void advanceWaits(Store &store, const QDateTime &now)
{
    if (store.readOnly())
        return;
    advanceWaits(store, now, watchingWaitPositions(store.steps()));
}

void advanceWaits(Store &store, const QDateTime &now, const QList<qsizetype> &watching)
{
    if (store.readOnly())
        return;
    // Among the watching waits, those whose time has come without a nudge. The other tests, and the
    // look-ups they need, are made for the due ones only: every test only reads, so their order
    // changes no outcome, and steps are only appended below, so positions hold.
    QList<qsizetype> due;
    for (const qsizetype position : watching) {
        const Step &step = store.steps().at(position);
        if (step.loopID && step.wait && step.wait->nudgeAt <= now && !step.wait->nudgeStepID)
            due.append(position);
    }
    if (due.isEmpty())
        return;

    // The jobs the due waits name, and their watching waits in store order for the answer search;
    // no step changes status below, so the groups stay what a fresh look-up would give.
    QSet<QString> dueLoops;
    for (const qsizetype position : due)
        dueLoops.insert(*store.steps().at(position).loopID);
    QHash<QString, QList<qsizetype>> byLoop;
    for (const qsizetype position : watching)
        if (const std::optional<QString> &loopID = store.steps().at(position).loopID;
            loopID && dueLoops.contains(*loopID))
            byLoop[*loopID].append(position);
    // Steps are only appended below, each under a new identifier, so the first position of every
    // identifier stays where it was when the pass began.
    const auto firstStep = [&store](const QString &id) { return store.approvalIndex(id).value_or(-1); };
    // Whether each job's waits were found answered, asked once a job: nothing below changes what
    // the answer search reads (the ledger, the waits' records other than their nudge).
    QHash<QString, bool> answered;

    for (const qsizetype position : due) {
        const QString waitID = store.steps().at(position).id;
        const QString loopID = *store.steps().at(position).loopID;
        const StepWait record = *store.steps().at(position).wait;
        const qsizetype loopIndex = store.index(loopID).value_or(-1);
        if (loopIndex < 0 || store.loops().at(loopIndex).state == LoopState::done)
            continue;
        const qsizetype askingIndex = firstStep(record.askStepID);
        if (askingIndex < 0)
            continue;
        const Loop loop = store.loops().at(loopIndex);
        auto known = answered.constFind(loopID);
        if (known == answered.constEnd())
            known = answered.insert(loopID, WaitResolution::answerAmong(store, loop, byLoop.value(loopID)).has_value());
        if (*known)
            continue;
        const qsizetype waitIndex = firstStep(waitID);
        // Another step listed earlier under the same identifier would take the nudge's record.
        if (waitIndex < 0 || !store.steps().at(waitIndex).wait)
            continue;

        const QString name = WaitPolicy::shortName(record.name);
        Step nudge = store.steps().at(askingIndex);
        nudge.id =
            kNudgePrefix + waitID + QLatin1Char(':') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        nudge.title = QStringLiteral("Nudge ") + name;
        nudge.body = QStringLiteral("Hi ") + name + QStringLiteral(", do you have an update on my question?");
        nudge.dependsOn.clear();
        redraft(nudge, now);

        if (const auto routineID = nudgeRoutine(store, loop, record)) {
            nudge.routineID = routineID;
            if (auto reply = cannedReply(store, *routineID))
                nudge.body = *reply;
            attachRoutine(store, *routineID, loopID);
        }
        nudge.routineTriggerKey = nudge.id;
        nudge.conversationVersion = activityVersion(store, nudge.conversationID).value_or(0);
        nudge.partyVersions = StoreParties::partyVersions(store, loop);
        nudge.partyActivityAt = StoreParties::partyActivity(store, loop);

        store.editStep(waitIndex, [&](Step &wait) { wait.wait->nudgeStepID = nudge.id; });
        store.appendStep(std::move(nudge));
        store.editLoop(loopIndex, [](Loop &waiting) { waiting.nextCheckAt.reset(); });
    }
}

WaitAdvancer::~WaitAdvancer()
{
    QObject::disconnect(m_stepsChanged);
}

void WaitAdvancer::advance(Store &store, const QDateTime &now)
{
    if (m_store != &store) {
        QObject::disconnect(m_stepsChanged);
        m_store = &store;
        m_watching.reset();
        m_stepsChanged = QObject::connect(&store, &Store::stepsChanged, [this] { m_watching.reset(); });
    }
    if (!m_watching)
        m_watching = watchingWaitPositions(store.steps());
    // A copy: the nudges appended below change the steps, which drops the kept positions.
    const QList<qsizetype> watching = *m_watching;
    advanceWaits(store, now, watching);
}

} // namespace Corvick
