// Applying a triage result. Store lists reallocate when something is appended (observe, a new job,
// a draft, evidence, waits), so the job is found again by identifier after every such call and no
// reference into a list is kept across one.
#include "CorvickCore/Triage/TriageApply.hpp"

#include "CorvickCore/Context/ContextFrames.hpp"
#include "CorvickCore/Context/ContextQuestions.hpp"
#include "CorvickCore/Evidence/Evidence.hpp"
#include "CorvickCore/Gateway/ApprovalGate.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreAttach.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Waits/Evaluation.hpp"
#include "CorvickCore/Waits/WaitResolution.hpp"

#include "CorvickCore/Support/Log.hpp"

#include <QSet>

#include <algorithm>

namespace Corvick {

CORVICK_LOGGING_CATEGORY(triageLog, "corvick.triage")

namespace {

Urgency urgencyOf(const QString &word)
{
    return urgencyFromWord(word).value_or(Urgency::normal);
}

// The draft may go out only when the frame is complete and, where the first approved rule names
// whom to send to, the thread's sender is that participant.
bool playbookGateOpen(const std::optional<ContextFrame> &frame, const QString &handle)
{
    if (!frame)
        return true;
    if (!ContextFrames::gaps(*frame).isEmpty())
        return false;
    const ContextFrame approved = ContextFrames::approvedOnly(*frame);
    if (!approved.playbook || approved.playbook->value.isEmpty() || !approved.playbook->value.first().sendTo)
        return true;
    const Relationship::Role sendTo = *approved.playbook->value.first().sendTo;
    if (!frame->who)
        return false;
    for (const Participant &participant : frame->who->value) {
        if (participant.endpoint == handle && participant.role == sendTo)
            return true;
    }
    return false;
}

// Whether a person of the project index owns the handle, by kind and key.
bool personOwnsHandle(const ProjectIndex &projects, const QString &personID, const QString &handle)
{
    const Endpoint::Kind kind = Endpoint::kindFor(handle);
    const QString key = Endpoint::key(kind, handle);
    for (const Project &project : projects.projects) {
        for (const Person &person : project.people) {
            if (person.id != personID)
                continue;
            for (const Endpoint &endpoint : person.endpoints) {
                if (endpoint.resolution == Endpoint::Resolution::unresolved && endpoint.personIDs.isEmpty())
                    continue;
                if (endpoint.kind == kind && Endpoint::key(kind, endpoint.value) == key)
                    return true;
            }
        }
    }
    return false;
}

// The first watching wait that the thread's sender answers.
bool answersAWait(const Store &store, const Loop &loop, const QList<Step> &watching, const QString &handle)
{
    const QList<LoopParty> confirmed = loop.confirmedParties();
    for (const Step &step : watching) {
        if (!step.wait)
            continue;
        for (const LoopParty &party : confirmed) {
            if (party.id != step.wait->partyID)
                continue;
            if (party.endpointID && Endpoint::matchesRecipient(handle, *party.endpointID, store.endpoints()))
                return true;
            if (party.personID && personOwnsHandle(store.projects(), *party.personID, handle))
                return true;
        }
    }
    return false;
}

Loop newLoop(const QString &id, const Triage::Result &result, const ThreadCtx &thread, const QDateTime &now)
{
    Loop loop;
    loop.id = id;
    loop.source = thread.source;
    loop.contact = thread.contact;
    loop.handle = thread.handle;
    loop.line = thread.line;
    loop.isGroup = thread.isGroup;
    loop.openURL = thread.openURL;
    loop.lineId = thread.lineId;
    loop.title = result.title;
    loop.why = result.why;
    loop.reply = result.draft_reply;
    loop.agentTask = result.agent_task;
    loop.urgency = urgencyOf(result.urgency);
    loop.state = LoopState::needsYou;
    loop.origin = LoopOrigin::message;
    loop.status = Loop::Status::open;
    loop.handler = QStringLiteral("you");
    loop.triggers = {thread.id};
    loop.conversationIDs = {thread.id};
    loop.lastSeenActivityVersion = 0;
    loop.lastInboundAt = thread.lastInboundAt().value_or(now);
    loop.lastMessage = thread.lastInboundText();
    loop.transcript = thread.transcript();
    loop.createdAt = thread.entries.isEmpty() ? now : std::min(now, thread.entries.first().at);
    loop.updatedAt = now;
    return loop;
}

Step draftStep(const QString &loopID, const Triage::Result &result, const ThreadCtx &thread,
               const Conversation &conversation, const QDateTime &now)
{
    Step step;
    step.id = Text::newIdentifier();
    step.kind = StepKind::draft;
    step.revision = 1;
    step.sender = conversation.account;
    step.destinations = conversation.participantIDs;
    step.conversationID = thread.id;
    step.conversationVersion = conversation.activityVersion;
    step.channel = stepChannel(thread.source);
    step.to = thread.handle;
    step.subject = thread.subject.value_or(QString());
    step.body = result.draft_reply;
    step.why = result.why;
    step.by = QStringLiteral("Draft");
    StepLifecycle::plan(step, StepStatus::pending);
    step.loopID = loopID;
    step.createdAt = now;
    return step;
}

// Edits the job with this identifier in place, when it is still there.
template <typename Edit> bool editLoop(Store &store, const QString &loopID, Edit &&edit)
{
    const std::optional<qsizetype> index = store.index(loopID);
    if (!index)
        return false;
    store.editLoop(*index, std::forward<Edit>(edit));
    return true;
}

// One triage result being applied to a thread: what the steps below share.
struct Application
{
    Store &store;
    const Triage::Result &result;
    const ThreadCtx &thread;
    std::optional<ContextFrame> frame;
    QDateTime now;

    // Whether the frame lets a draft go out (playbookGateOpen).
    bool gateOpen = false;
    QString loopID = {};
    // The conversation as it stands now, and the job as it was before this result.
    Conversation conversation = {};
    std::optional<LoopState> earlierState = std::nullopt;
    QList<Step> watchingBefore = {};
    // The thread's sender answers one of the job's watching waits; the job waits for guidance.
    bool answered = false;
    bool guidanceWaiting = false;
    // A draft of the job for this very state of the conversation awaits the owner.
    bool hasCurrentDraft = false;
    // The job's own context question the owner has not answered yet, when there is one.
    std::optional<QString> asked = std::nullopt;
};

// A draft written since their latest message answers it, wherever it goes out (a text moved to the
// phone line keeps no version of this thread) and while it is on its way or once sent.
bool answersLatest(const Step &step, const ThreadCtx &thread)
{
    const std::optional<QDateTime> lastInbound = thread.lastInboundAt();
    const StepStatus status = StepLifecycle::status(step);
    return step.kind == StepKind::draft && lastInbound && step.createdAt && *step.createdAt >= *lastInbound &&
           (step.awaitsApproval() || status == StepStatus::sending || status == StepStatus::sent);
}

// The text a comparison of two messages goes by: blanks folded, letter case ignored.
QString comparable(const QString &text)
{
    return text.simplified().toCaseFolded();
}

// Whether `body` repeats a message of the job that went out since the other side last wrote (on
// any of the job's conversations, or in this thread): a second copy would only say it again. The
// owner's own sent steps count from when they went out, the ledger's outbound messages from their
// time.
bool repeatsWhatWentOut(Store &store, const QString &loopID, const ThreadCtx &thread, const QString &body)
{
    const std::optional<qsizetype> index = store.index(loopID);
    if (!index || Text::isBlank(body))
        return false;
    const QString wanted = comparable(body);
    std::optional<QDateTime> lastInbound = thread.lastInboundAt();
    QList<LedgerMessage> outbound;
    StoreLedger::visitLedger(store, store.loops().at(*index), [&](const LedgerMessage &message, const LoopParty *) {
        if (message.direction == LedgerMessage::Direction::outbound)
            outbound.append(message);
        else if (!lastInbound || message.at > *lastInbound)
            lastInbound = message.at;
        return true;
    });
    const auto since = [&](const std::optional<QDateTime> &at) { return !lastInbound || (at && *at >= *lastInbound); };
    for (const LedgerMessage &message : std::as_const(outbound))
        if (since(message.at) && comparable(message.text) == wanted)
            return true;
    for (const qsizetype position : store.stepsInGroup(loopID)) {
        const Step &step = store.steps().at(position);
        const StepStatus status = StepLifecycle::status(step);
        if (step.kind == StepKind::draft && (status == StepStatus::sent || status == StepStatus::sending) &&
            since(step.decidedAt ? step.decidedAt : step.createdAt) && comparable(step.body) == wanted)
            return true;
    }
    return false;
}

// 1-2 and 4: files the thread, then picks its job: the one the result names when it holds the
// thread, else the one the thread attaches to (whose saved frame wins), else a new one.
void chooseJob(Application &a)
{
    Store &store = a.store;
    (void)store.observe(a.thread);
    const LoopMatcher::Match match = StoreAttach::attach(store, a.thread);
    std::optional<QString> attached;
    if (match.kind == LoopMatcher::Match::Kind::attach && !match.loopIDs.isEmpty()) {
        attached = match.loopIDs.first();
        const auto saved = store.frames().constFind(*attached);
        if (saved != store.frames().cend())
            a.frame = *saved;
    }
    if (a.result.loop_id) {
        if (const auto index = store.index(*a.result.loop_id);
            index && store.loops().at(*index).conversationIDs.contains(a.thread.id))
            a.loopID = *a.result.loop_id;
    }
    if (a.loopID.isEmpty())
        a.loopID = attached ? *attached : Text::newIdentifier();
    // The owner's answers for this job complete its frame before the gate is judged.
    if (a.frame)
        a.frame = ContextQuestions::settled(store, *a.frame, a.loopID);
    a.gateOpen = playbookGateOpen(a.frame, a.thread.handle);
}

// 5-9: the conversation as it stands now, and what the job had before.
void readJobBefore(Application &a)
{
    Store &store = a.store;
    a.conversation = store.observe(a.thread);
    if (const auto index = store.index(a.loopID))
        a.earlierState = store.loops().at(*index).state;
    if (store.index(a.loopID))
        (void)applyEvidence(store, a.loopID);

    a.asked = ContextQuestions::openQuestion(store, a.loopID);
    a.watchingBefore = watchingWaits(store, a.loopID);
    if (const auto index = store.index(a.loopID)) {
        const Loop &loop = store.loops().at(*index);
        a.answered = answersAWait(store, loop, a.watchingBefore, a.thread.handle);
        a.guidanceWaiting = loop.pendingGuidanceID.has_value();
    }
    for (const Step &step : store.steps()) {
        if (step.loopID != a.loopID)
            continue;
        const bool forThisState = step.awaitsApproval() && step.conversationID == a.thread.id &&
                                  step.conversationVersion == a.conversation.activityVersion;
        if (forThisState || answersLatest(step, a.thread)) {
            a.hasCurrentDraft = true;
            break;
        }
    }
}

// A person's name (it has a letter) in place of the bare number a job was opened with.
// The name a job of this thread goes by while it has only a number: the one the owner gave its
// sender in People, which is his word, else the one the thread carries (the address book's).
std::optional<QString> knownName(const Store &store, const ThreadCtx &thread)
{
    if (!thread.isGroup && thread.source != Source::calendar)
        if (std::optional<QString> name = Parties::peopleName(store.projects(), store.observations(), thread.handle))
            return name;
    if (Parties::isName(thread.contact))
        return thread.contact;
    return std::nullopt;
}

// 10: opens the job, or refreshes it with the result and the thread's latest message.
void openOrRefreshJob(Application &a)
{
    const Triage::Result &result = a.result;
    const ThreadCtx &thread = a.thread;
    const QDateTime &now = a.now;
    if (!a.store.index(a.loopID)) {
        Loop loop = newLoop(a.loopID, result, thread, now);
        if (const std::optional<QString> name = knownName(a.store, thread))
            loop.contact = *name;
        a.store.editAllLoops([&](QList<Loop> &loops) { loops.append(std::move(loop)); });
        return;
    }
    editLoop(a.store, a.loopID, [&](Loop &loop) {
        if (!loop.subjectText)
            loop.subjectText = loop.title + u' ' + loop.lastMessage;
        loop.title = result.title;
        loop.why = result.why;
        loop.reply = result.draft_reply;
        loop.agentTask = result.agent_task;
        if (!thread.isSnapshot && loop.handle == thread.handle) {
            loop.transcript = thread.transcript();
            loop.lastInboundAt = thread.lastInboundAt().value_or(now);
            loop.lastMessage = thread.lastInboundText();
            // A job opened before the owner had named them (in People or in Contacts) reads their
            // number; the name they have now is the one every line about the job should say.
            if (Parties::namedByNumber(loop.contact))
                if (const std::optional<QString> name = knownName(a.store, thread))
                    loop.contact = *name;
        }
        loop.snoozedUntil.reset();
        if (result.state == LoopState::done)
            loop.dueAt.reset();
        loop.nextCheckAt.reset();
    });
}

// 12: times the model read, only when their evidence is quoted in the messages; none for a
// calendar job.
std::optional<LoopTimes::Validated> quotedTimes(const Application &a, qsizetype position)
{
    Store &store = a.store;
    if (store.loops().at(position).source == Source::calendar)
        return std::nullopt;
    QList<QString> texts;
    for (const Entry &entry : a.thread.entries)
        texts.append(entry.text);
    texts.append(a.thread.snapshotTranscript.value_or(QString()));
    for (const LedgerMessage &message : StoreLedger::ledger(store, store.loops().at(position)))
        texts.append(message.text);
    return LoopTimes::validated(a.result.when, texts, a.now);
}

// 15: the job's project and place, each kept only when the index knows it.
void placeJob(Loop &loop, const Triage::Result &result, const ProjectIndex &projects,
              const std::optional<std::pair<Project, Place>> &matched)
{
    const std::optional<QString> projectCandidate = result.project_id ? result.project_id
                                                    : matched         ? std::optional<QString>(matched->first.id)
                                                                      : loop.projectID;
    const Project *project = nullptr;
    for (const Project &candidate : projects.projects) {
        if (projectCandidate && candidate.id == *projectCandidate) {
            project = &candidate;
            break;
        }
    }
    loop.projectID = project ? std::optional<QString>(project->id) : std::nullopt;
    const std::optional<QString> placeCandidate = result.place_id ? result.place_id
                                                  : matched       ? std::optional<QString>(matched->second.id)
                                                                  : loop.placeID;
    loop.placeID.reset();
    if (project && placeCandidate) {
        for (const Place &place : project->places) {
            if (place.id == *placeCandidate) {
                loop.placeID = place.id;
                break;
            }
        }
    }
}

// 12-18: the job's times, project, place, person, action and state.
void describeJob(Application &a, qsizetype position)
{
    Store &store = a.store;
    const Triage::Result &result = a.result;
    const std::optional<LoopTimes::Validated> times = quotedTimes(a, position);
    const std::optional<std::pair<Project, Place>> matched = store.projects().place(a.thread.transcript());
    const ProjectIndex &projects = store.projects();

    editLoop(store, a.loopID, [&](Loop &loop) {
        if (times) {
            loop.whenKind = times->kind;
            loop.whenEvidence = times->evidence;
            loop.whenDateOnly = times->dateOnly ? std::optional<bool>(true) : std::nullopt;
            loop.startsAt = times->start;
            loop.endsAt = times->end;
            loop.dueAt = times->due && *times->due > a.now ? times->due : std::nullopt;
        }
        // 13-14.
        if (result.state == LoopState::done)
            loop.dueAt.reset();
        if (!loop.subjectText)
            loop.subjectText = loop.title + u' ' + loop.lastMessage;
        placeJob(loop, result, projects, matched);
        // 16-17.
        if (!loop.personID)
            loop.personID = projects.personID(loop.handle, loop.projectID);
        // While the owner is asked about the job, the question is what it waits on.
        loop.action = a.asked ? *a.asked : result.action;
        loop.doneCondition = result.done_condition;
        loop.urgency = urgencyOf(result.urgency);

        // 18: a draft already waiting for the owner keeps a job that is ready or asking as it is.
        LoopState target = result.state;
        if (result.state != LoopState::done && a.hasCurrentDraft && a.earlierState &&
            (*a.earlierState == LoopState::readyForYou || *a.earlierState == LoopState::needsInput))
            target = *a.earlierState;
        if (result.state != LoopState::done && a.asked)
            target = LoopState::needsInput;
        LoopLifecycle::transition(loop, target, store.clock().now());
    });
}

// 19-20: drafts written for an earlier state of the conversation are outdated; the suggested reply
// becomes a draft when the frame lets it go out and nothing else answers the thread.
void draftReply(Application &a)
{
    Store &store = a.store;
    const qint64 version = a.conversation.activityVersion;
    // An open context question asks about the job, not about one state of its conversation (it
    // carries none): withdrawn, it would leave the job waiting on a question nobody sees, as its
    // open record keeps it from being asked again.
    QSet<QString> openQuestions;
    for (const ContextQuestion &question : store.questions())
        if (!question.answered)
            openQuestions.insert(question.id);
    // The draft that already answers their latest message stays: nothing replaces it below.
    store.editStepsOf(a.loopID, [&](Step &step) {
        const bool asking = step.kind == StepKind::question && openQuestions.contains(step.id);
        return step.kind != StepKind::wait && !asking && step.conversationVersion != version &&
               !answersLatest(step, a.thread) && StepLifecycle::withdraw(step);
    });

    const bool free = !a.answered || a.guidanceWaiting;
    // While the owner is asked about the job, its reply waits for his answer: the answer decides
    // what the reply says, and the draft then comes with it.
    if (!a.gateOpen || a.asked) {
        editLoop(store, a.loopID, [](Loop &loop) { loop.reply.clear(); });
    } else if (free && !a.hasCurrentDraft && !a.result.draft_reply.isEmpty() && a.result.state == LoopState::needsYou) {
        // What already went out since they last wrote is not offered again: approving it would
        // send it twice. The job stays as the send left it.
        if (repeatsWhatWentOut(store, a.loopID, a.thread, a.result.draft_reply)) {
            editLoop(store, a.loopID, [&](Loop &loop) {
                loop.reply.clear();
                if (a.earlierState)
                    LoopLifecycle::transition(loop, *a.earlierState, store.clock().now());
            });
            return;
        }
        Step step = draftStep(a.loopID, a.result, a.thread, a.conversation, a.now);
        store.appendStep(std::move(step));
        editLoop(store, a.loopID,
                 [&](Loop &loop) { LoopLifecycle::transition(loop, LoopState::readyForYou, store.clock().now()); });
    }
}

// 21-22: the context the frame still lacks is asked for; what the owner already did settles steps.
void settleFromEvidence(Application &a)
{
    if (a.frame)
        ContextQuestions::enforceSettled(a.store, *a.frame, a.loopID); // settled when the job was chosen
    if (applyEvidence(a.store, a.loopID)) {
        editLoop(a.store, a.loopID, [&](Loop &loop) {
            loop.action = a.result.action;
            loop.agentTask = a.result.agent_task;
        });
    }
}

// 23: waits on a party's reply end with the job, or move on with the answer.
void advanceWaits(Application &a)
{
    Store &store = a.store;
    const QString &loopID = a.loopID;
    if (a.watchingBefore.isEmpty() && watchingWaits(store, loopID).isEmpty())
        return;
    if (a.result.state == LoopState::done) {
        endWaits(store, loopID);
        return;
    }
    if (a.answered && !a.guidanceWaiting) {
        editLoop(store, loopID, [](Loop &loop) {
            loop.reply.clear();
            loop.state = LoopState::waitingOnThem;
            loop.status = Loop::Status::open;
        });
    }
    std::optional<QDateTime> earliest;
    for (const Step &step : watchingWaits(store, loopID)) {
        if (step.wait && (!earliest || step.wait->nudgeAt < *earliest))
            earliest = step.wait->nudgeAt;
    }
    editLoop(store, loopID, [&](Loop &loop) { loop.nextCheckAt = earliest; });
    if (const std::optional<AnsweredWait> waiting = waitAnswer(store, loopID))
        resolveWait(store, loopID, a.result.wait_answer, waiting->step, waiting->message);
}

QString apply(Store &store, const Triage::Result &result, const ThreadCtx &thread, std::optional<ContextFrame> frame,
              const QDateTime &now)
{
    Application a{store, result, thread, std::move(frame), now};
    chooseJob(a);
    readJobBefore(a);
    openOrRefreshJob(a);
    // 11: something above may have dropped the job.
    const std::optional<qsizetype> position = store.index(a.loopID);
    if (!position)
        return a.loopID;
    describeJob(a, *position);
    draftReply(a);
    settleFromEvidence(a);
    advanceWaits(a);
    // 24.
    finishEvaluation(store, a.loopID, store.clock().now());
    return a.loopID;
}

} // namespace

QString applyTriage(Store &store, const Triage::Result &result, const ThreadCtx &thread,
                    std::optional<ContextFrame> frame, const QDateTime &now)
{
    try {
        return apply(store, result, thread, std::move(frame), now);
    } catch (const std::exception &error) {
        // Nothing below is expected to throw; a failure must not stop the rest of the cycle.
        Q_ASSERT_X(false, "applyTriage", error.what());
        qCWarning(triageLog) << "Applying a triage result failed:" << error.what();
        return result.loop_id.value_or(QString());
    }
}

} // namespace Corvick
