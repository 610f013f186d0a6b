// Applying a triage result. Store lists reallocate when something is appended (observe, a new job,
// a draft, evidence, waits), so the job is found again by identifier after every such call and no
// reference into a list is kept across one.
#include "CorvickCore/Triage/TriageApply.hpp"

#include "CorvickCore/Context/ContextFrames.hpp"
#include "CorvickCore/Context/ContextQuestions.hpp"
#include "CorvickCore/Evidence/Evidence.hpp"
#include "CorvickCore/Gateway/ApprovalGate.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Waits/Evaluation.hpp"
#include "CorvickCore/Waits/WaitResolution.hpp"

#include "CorvickCore/Support/Log.hpp"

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

QString apply(Store &store, const Triage::Result &result, const ThreadCtx &thread, std::optional<ContextFrame> frame,
              const QDateTime &now)
{
    // 1-2: file the thread, then see which job it attaches to; that job's saved frame wins.
    (void)store.observe(thread);
    const LoopMatcher::Match match = store.attach(thread);
    std::optional<QString> attached;
    if (match.kind == LoopMatcher::Match::Kind::attach && !match.loopIDs.isEmpty()) {
        attached = match.loopIDs.first();
        const auto saved = store.frames().constFind(*attached);
        if (saved != store.frames().cend())
            frame = *saved;
    }
    const bool gateOpen = playbookGateOpen(frame, thread.handle);

    // 4: the job.
    QString loopID;
    if (result.loop_id) {
        if (const auto index = store.index(*result.loop_id);
            index && store.loops().at(*index).conversationIDs.contains(thread.id))
            loopID = *result.loop_id;
    }
    if (loopID.isEmpty())
        loopID = attached ? *attached : Text::newIdentifier();

    // 5-9: the conversation as it stands now, and what the job had before.
    const Conversation conversation = store.observe(thread);
    std::optional<LoopState> earlierState;
    if (const auto index = store.index(loopID))
        earlierState = store.loops().at(*index).state;
    if (store.index(loopID))
        (void)applyEvidence(store, loopID);

    const QList<Step> watchingBefore = watchingWaits(store, loopID);
    bool answered = false;
    bool guidanceWaiting = false;
    if (const auto index = store.index(loopID)) {
        const Loop &loop = store.loops().at(*index);
        answered = answersAWait(store, loop, watchingBefore, thread.handle);
        guidanceWaiting = loop.pendingGuidanceID.has_value();
    }
    bool hasCurrentDraft = false;
    for (const Step &step : store.steps()) {
        if (step.loopID == loopID && step.awaitsApproval() && step.conversationID == thread.id &&
            step.conversationVersion == conversation.activityVersion) {
            hasCurrentDraft = true;
            break;
        }
    }

    // 10: open or refresh the job.
    if (!store.index(loopID)) {
        Loop loop = newLoop(loopID, result, thread, now);
        store.editLoops([&](QList<Loop> &loops) { loops.append(std::move(loop)); });
    } else {
        editLoop(store, loopID, [&](Loop &loop) {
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
            }
            loop.snoozedUntil.reset();
            if (result.state == LoopState::done)
                loop.dueAt.reset();
            loop.nextCheckAt.reset();
        });
    }

    // 11: something above may have dropped the job.
    const std::optional<qsizetype> position = store.index(loopID);
    if (!position)
        return loopID;

    // 12: times the model read, only when their evidence is quoted in the messages.
    std::optional<LoopTimes::Validated> times;
    if (store.loops().at(*position).source != Source::calendar) {
        QList<QString> texts;
        for (const Entry &entry : thread.entries)
            texts.append(entry.text);
        texts.append(thread.snapshotTranscript.value_or(QString()));
        for (const LedgerMessage &message : store.ledger(store.loops().at(*position)))
            texts.append(message.text);
        times = LoopTimes::validated(result.when, texts, now);
    }
    const std::optional<std::pair<Project, Place>> matched = store.projects().place(thread.transcript());
    const ProjectIndex &projects = store.projects();

    editLoop(store, loopID, [&](Loop &loop) {
        if (times) {
            loop.whenKind = times->kind;
            loop.whenEvidence = times->evidence;
            loop.whenDateOnly = times->dateOnly ? std::optional<bool>(true) : std::nullopt;
            loop.startsAt = times->start;
            loop.endsAt = times->end;
            loop.dueAt = times->due && *times->due > now ? times->due : std::nullopt;
        }
        // 13-14.
        if (result.state == LoopState::done)
            loop.dueAt.reset();
        if (!loop.subjectText)
            loop.subjectText = loop.title + u' ' + loop.lastMessage;

        // 15: project and place, each kept only when the index knows it.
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
        // 16-17.
        if (!loop.personID)
            loop.personID = projects.personID(loop.handle, loop.projectID);
        loop.action = result.action;
        loop.doneCondition = result.done_condition;
        loop.urgency = urgencyOf(result.urgency);

        // 18: a draft already waiting for the owner keeps a job that is ready or asking as it is.
        LoopState target = result.state;
        if (result.state != LoopState::done && hasCurrentDraft && earlierState &&
            (*earlierState == LoopState::readyForYou || *earlierState == LoopState::needsInput))
            target = *earlierState;
        LoopLifecycle::transition(loop, target, store.clock().now());
    });

    // 19: drafts written for an earlier state of the conversation are outdated.
    store.editStepsOf(loopID, [&](Step &step) {
        return step.kind != StepKind::wait && step.conversationVersion != conversation.activityVersion &&
               StepLifecycle::withdraw(step);
    });

    // 20: the suggested reply.
    const bool free = !answered || guidanceWaiting;
    if (!gateOpen) {
        editLoop(store, loopID, [](Loop &loop) { loop.reply.clear(); });
    } else if (free && !hasCurrentDraft && !result.draft_reply.isEmpty() && result.state == LoopState::needsYou) {
        Step step = draftStep(loopID, result, thread, conversation, now);
        store.appendStep(std::move(step));
        editLoop(store, loopID,
                 [&](Loop &loop) { LoopLifecycle::transition(loop, LoopState::readyForYou, store.clock().now()); });
    }

    // 21-22.
    if (frame)
        ContextQuestions::enforceContext(store, *frame, loopID);
    if (applyEvidence(store, loopID)) {
        editLoop(store, loopID, [&](Loop &loop) {
            loop.action = result.action;
            loop.agentTask = result.agent_task;
        });
    }

    // 23: waits on a party's reply.
    if (!watchingBefore.isEmpty() || !watchingWaits(store, loopID).isEmpty()) {
        if (result.state == LoopState::done) {
            endWaits(store, loopID);
        } else {
            if (answered && !guidanceWaiting) {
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
                resolveWait(store, loopID, result.wait_answer, waiting->step, waiting->message);
        }
    }

    // 24.
    finishEvaluation(store, loopID, store.clock().now());
    return loopID;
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
