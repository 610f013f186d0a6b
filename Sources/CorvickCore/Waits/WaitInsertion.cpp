// Wait insertion after a send.
#include "CorvickCore/Waits/WaitInsertion.hpp"

#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Ledger/StepTitle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"
#include "CorvickCore/Waits/WaitSteps.hpp"

#include <algorithm>

namespace Corvick {

using namespace WaitSteps;

namespace {

// Whether some step of any job still waits for the sent step.
bool hasOpenDependent(const QList<Step> &steps, const QString &sentID)
{
    return std::any_of(steps.begin(), steps.end(), [&](const Step &step) {
        return step.dependsOn.contains(sentID) && !step.completesDependency() &&
               StepLifecycle::status(step) != StepStatus::stale;
    });
}

QString channelsOf(const Person *person, Channel stepChannel)
{
    bool email = false;
    bool phone = false;
    if (person) {
        for (const Endpoint &endpoint : person->endpoints) {
            email = email || endpoint.kind == Endpoint::Kind::email;
            phone = phone || endpoint.kind == Endpoint::Kind::phone;
        }
    }
    if (email && phone)
        return messagesNoun(Channel::text) + QStringLiteral(" and ") + messagesNoun(Channel::email);
    return messagesNoun(stepChannel);
}

Step waitStep(const Step &sent, const LoopParty &party, const QString &channels, const QDateTime &at,
              const QTimeZone &zone)
{
    Step wait;
    wait.kind = StepKind::wait;
    wait.id = kWaitPrefix + sent.id;
    wait.title = WaitPolicy::title(sent.body, party.name);
    wait.revision = 1;
    wait.dependsOn = {sent.id};
    wait.conversationVersion = 0;
    wait.to = sent.to;
    wait.why = QStringLiteral("An answer is needed");
    wait.by = kWrittenBy;
    StepLifecycle::plan(wait, StepStatus::watching);
    wait.loopID = sent.loopID;
    wait.createdAt = at;
    wait.wait = StepWait{party.id,
                         party.name,
                         WaitPolicy::oneLine(sent.body),
                         at,
                         WaitPolicy::nudgeAt(party.role, at, zone),
                         sent.id,
                         channels,
                         std::nullopt,
                         std::nullopt,
                         std::nullopt,
                         std::nullopt};
    return wait;
}

// Ties one dependent of the sent step to the wait. An open or stale draft is put off: it turns
// stale and a "later" copy with an empty body waits on the answer in its place. Each step is edited
// on its own, so that the save writes only the steps that changed.
void rewire(Store &store, qsizetype position, const QString &sentID, const QString &waitID)
{
    const Step &dependent = store.steps().at(position);
    const bool putOff = dependent.kind == StepKind::draft &&
                        (dependent.awaitsApproval() || StepLifecycle::status(dependent) == StepStatus::stale);
    if (!putOff) {
        store.editStep(position, [&](Step &step) {
            replaceDependency(step.dependsOn, sentID, waitID);
            if (StepLifecycle::status(step) == StepStatus::later)
                step.body.clear();
        });
        return;
    }
    const QString draftID = dependent.id;
    const QString copyID = kAfterPrefix + draftID;
    // A draft that depended on two sent steps was put off by the first one already; its live copy
    // depends on this sent step itself and is rewired as a dependent of its own. A second copy
    // would share the first one's identifier.
    if (store.approvalIndex(copyID))
        return;
    store.editStep(position, [](Step &step) { StepLifecycle::withdraw(step); });
    Step copy = store.steps().at(position);
    copy.id = copyID;
    StepLifecycle::plan(copy, StepStatus::later);
    copy.body.clear();
    replaceDependency(copy.dependsOn, sentID, waitID);
    if (!copy.title)
        copy.title = StepPresentation::title(store.steps().at(position));
    store.appendStep(copy);
    for (qsizetype i = 0; i < store.steps().size(); ++i)
        if (store.steps().at(i).dependsOn.contains(draftID))
            store.editStep(i, [&](Step &step) { replaceDependency(step.dependsOn, draftID, copyID); });
}

} // namespace

void insertWaitIfNeeded(Store &store, const QString &afterStepID, const QDateTime &at, const QTimeZone &zone)
{
    if (store.readOnly())
        return;
    const auto sentIndex = store.approvalIndex(afterStepID);
    if (!sentIndex)
        return;
    const Step sent = store.steps().at(*sentIndex);
    if (!sent.completesDependency() || !sent.loopID)
        return;
    const auto loopIndex = store.index(*sent.loopID);
    if (!loopIndex)
        return;
    const Loop &loop = store.loops().at(*loopIndex);
    if (loop.state == LoopState::done || sent.id.startsWith(kNudgePrefix))
        return;
    // Every test below only reads, so they run cheapest first: the two that walk every step
    // (dependents, an existing wait) come last, as most done steps fail an earlier one.
    const QList<const Person *> people = Parties::people(store.projects(), std::nullopt);
    const QList<LoopParty> confirmed = loop.confirmedParties();
    const auto party = std::find_if(confirmed.begin(), confirmed.end(), [&](const LoopParty &candidate) {
        return Parties::reaches(candidate, sent.to, store.endpoints(), people);
    });
    if (party == confirmed.end())
        return;
    if (!WaitPolicy::asks(sent.body) && !hasOpenDependent(store.steps(), sent.id))
        return;
    const QString waitID = kWaitPrefix + sent.id;
    if (store.approvalIndex(waitID))
        return;
    const Person *person = party->personID ? Parties::firstPerson(people, *party->personID) : nullptr;
    const Step wait = waitStep(sent, *party, channelsOf(person, sent.channel), at, zone);

    QList<QString> dependents;
    for (const qsizetype position : store.stepsInGroup(*sent.loopID))
        if (const Step &step = store.steps().at(position);
            step.dependsOn.contains(sent.id) && !step.completesDependency())
            dependents.append(step.id);

    for (const QString &dependentID : dependents)
        if (const auto position = store.approvalIndex(dependentID))
            rewire(store, *position, sent.id, waitID);
    store.appendStep(wait);
    store.editLoop(*loopIndex, [&](Loop &edited) {
        // Written directly, not through the lifecycle, whose own next check would replace the nudge time.
        edited.state = LoopState::waitingOnThem;
        edited.nextCheckAt = wait.wait->nudgeAt;
        edited.reply.clear();
    });
}

} // namespace Corvick
