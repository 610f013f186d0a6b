// Each proposal kind applied through the operation that owns it; job changes keep the job and
// its steps as they were so the owner can take the change back while nobody else touched it.
#include "CorvickCore/Chat/ChatActions.hpp"

#include "CorvickCore/AgentPlan/Composer.hpp"
#include "CorvickCore/Gateway/ApprovalGate.hpp"
#include "CorvickCore/Ledger/LoopLifecycle.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Routines/RoutineStore.hpp"
#include "CorvickCore/ScreenPorts/ChatHost.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick::ChatActions {

namespace {

[[noreturn]] void fail(const char *sentence)
{
    throw CorvickError(QString::fromUtf8(sentence));
}

struct Position
{
    qsizetype chat = -1;
    qsizetype turn = -1;
    qsizetype action = -1;
};

std::optional<Position> locate(const Store &store, const QString &chatID, const QString &turnID,
                               const QString &actionID)
{
    const QList<Chat> &chats = store.chats();
    for (qsizetype c = 0; c < chats.size(); ++c) {
        if (chats[c].id != chatID)
            continue;
        const QList<ChatTurn> &turns = chats[c].turns;
        for (qsizetype t = 0; t < turns.size(); ++t) {
            if (turns[t].id != turnID)
                continue;
            const QList<ChatAction> &actions = turns[t].actions;
            for (qsizetype a = 0; a < actions.size(); ++a)
                if (actions[a].id == actionID)
                    return Position{c, t, a};
            return std::nullopt;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

QList<Step> stepsOf(const Store &store, const QString &loopID)
{
    QList<Step> steps;
    for (const Step &step : store.steps())
        if (step.loopID && *step.loopID == loopID)
            steps.append(step);
    return steps;
}

const Loop &requireLoop(const Store &store, const QString &loopID)
{
    const std::optional<qsizetype> at = store.index(loopID);
    if (!at)
        fail("Job unavailable");
    return store.loops().at(*at);
}

std::optional<QDateTime> instant(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return Fmt::parseIsoPlain(text);
}

QString fieldOr(const ChatAction &action, const char *key, const QString &fallback)
{
    const QString value = Text::trimWhiteSpace(action.fields.value(QString::fromUtf8(key)));
    return value.isEmpty() ? fallback : value;
}

// What applying did, for the card and for undo.
struct Outcome
{
    QString note;
    std::optional<QString> target;
    std::optional<Loop> undoLoop;
    std::optional<QList<Step>> undoSteps;
    std::optional<QString> appliedVersion;
};

Outcome draft(Store &store, const ChatAction &action, const QDateTime &now)
{
    const Loop loop = requireLoop(store, action.target);
    const QString recipient = fieldOr(action, "recipient", loop.handle);
    if (recipient.isEmpty() || !StoreParties::recipientAllowed(store, recipient, loop))
        fail("Job unavailable");
    const Conversation *conversation = nullptr;
    for (const QString &id : loop.conversationIDs) {
        for (const Conversation &candidate : store.conversations())
            if (candidate.id == id) {
                conversation = &candidate;
                break;
            }
        if (conversation)
            break;
    }
    if (!conversation)
        fail("Job unavailable");

    Step step;
    step.id = Text::newIdentifier();
    step.kind = StepKind::draft;
    step.sender = conversation->account;
    step.destinations = conversation->participantIDs;
    step.conversationID = conversation->id;
    step.conversationVersion = conversation->activityVersion;
    step.channel = stepChannel(conversation->channel);
    step.to = recipient;
    step.subject = action.fields.value(QStringLiteral("subject"));
    step.body = action.fields.value(QStringLiteral("body"));
    step.why = action.summary;
    step.by = QStringLiteral("Chat");
    StepLifecycle::plan(step, StepStatus::pending);
    step.loopID = loop.id;
    step.createdAt = now;
    if (action.type == QLatin1String("scheduleReply"))
        step.proposedSendAt = instant(action.fields.value(QStringLiteral("at")));
    store.appendStep(step);

    Outcome outcome;
    outcome.note = action.type == QLatin1String("scheduleReply")
                       ? QStringLiteral("Draft added to the job. Approve it there to schedule it.")
                       : QStringLiteral("Draft added to the job. Approve it there to send it.");
    outcome.appliedVersion = jobVersion(store, loop);
    return outcome;
}

Outcome jobChange(Store &store, const ChatAction &action, const QDateTime &now)
{
    const Loop before = requireLoop(store, action.target);
    Loop after = before;
    QString note;
    if (action.type == QLatin1String("done")) {
        LoopLifecycle::transition(after, LoopState::done, now);
        note = QStringLiteral("Marked done.");
    } else if (action.type == QLatin1String("snooze")) {
        const std::optional<QDateTime> until = instant(action.fields.value(QStringLiteral("until")));
        after.snoozedUntil = until && *until > now ? *until : now.addDays(1);
        after.updatedAt = now;
        note = QStringLiteral("Snoozed.");
    } else {
        LoopLifecycle::transition(after, LoopState::needsYou, now);
        note = QStringLiteral("Reopened.");
    }
    Outcome outcome;
    outcome.undoLoop = before;
    outcome.undoSteps = stepsOf(store, before.id);
    const qsizetype at = *store.index(before.id);
    store.editLoop(at, [&](Loop &edited) { edited = after; });
    outcome.note = note;
    outcome.appliedVersion = jobVersion(store, after);
    return outcome;
}

PolicyKit::RoutineTrigger trigger(const ChatAction &action)
{
    using PolicyKit::RoutineTrigger;
    const QString kind = action.fields.value(QStringLiteral("triggerKind"));
    const QString pattern = action.fields.value(QStringLiteral("pattern"));
    const QString time = action.fields.value(QStringLiteral("time"));
    if (kind == QLatin1String("schedule") || (kind.isEmpty() && pattern.isEmpty() && !time.isEmpty())) {
        RoutineTrigger::Schedule schedule;
        const QStringList parts = time.split(QLatin1Char(':'));
        schedule.hour = std::clamp(parts.value(0).toInt(), 0, 23);
        schedule.minute = std::clamp(parts.value(1).toInt(), 0, 59);
        bool isDay = false;
        const int day =
            action.fields.value(QStringLiteral("days")).section(QLatin1Char(','), 0, 0).trimmed().toInt(&isDay);
        if (isDay && day >= 1 && day <= 7)
            schedule.weekday = day;
        return RoutineTrigger{schedule};
    }
    if (kind == QLatin1String("context")) {
        RoutineTrigger::Context context;
        const QString requestType = action.fields.value(QStringLiteral("requestType"));
        if (!requestType.isEmpty())
            context.requestType = requestType;
        return RoutineTrigger{context};
    }
    if (kind == QLatin1String("nextCheck") || pattern.isEmpty())
        return RoutineTrigger{RoutineTrigger::NextCheck{}};
    return RoutineTrigger{RoutineTrigger::Source{fieldOr(action, "source", QStringLiteral("*")), pattern}};
}

Outcome routine(Store &store, const ChatAction &action)
{
    QStringList rules;
    for (const QString &line : action.fields.value(QStringLiteral("rules")).split(QLatin1Char('\n')))
        if (!Text::isBlank(line))
            rules.append(Text::trimWhiteSpace(line));
    const QString body = Text::trimWhiteSpace(action.fields.value(QStringLiteral("body")));
    if (!body.isEmpty())
        rules.append(QStringLiteral("Reply: ") + body);
    std::set<PolicyKit::ActionClass> allowed{PolicyKit::ActionClass::Draft};
    if (action.fields.value(QStringLiteral("level")) != QLatin1String("0"))
        allowed.insert(PolicyKit::ActionClass::Send);
    QList<PolicyKit::RecipientClass> classes;
    const QString role = Text::trimWhiteSpace(action.fields.value(QStringLiteral("role")));
    if (!role.isEmpty())
        classes.append(PolicyKit::RecipientClass(role));
    const QString projectID = action.fields.value(QStringLiteral("projectID"));
    PolicyKit::Routine made(Text::newIdentifier(), QString(), fieldOr(action, "title", action.summary), trigger(action),
                            projectID.isEmpty() ? std::nullopt : std::optional<QString>(projectID), rules, allowed,
                            classes, PolicyKit::Routine::Status::Proposed, {});
    const QString id = made.id();
    RoutineStore::proposeRoutine(store, std::move(made), false);
    Outcome outcome;
    outcome.target = id;
    for (const PolicyKit::Routine &stored : store.routines())
        if (stored.id() == id)
            outcome.appliedVersion = stored.version;
    outcome.note = QStringLiteral("Proposed. Turn it on in Routines.");
    return outcome;
}

Outcome rule(Store &store, const ChatAction &action)
{
    QString projectID = action.fields.value(QStringLiteral("projectID"));
    std::optional<QString> loopID;
    if (store.index(action.target)) {
        const Loop &loop = store.loops().at(*store.index(action.target));
        loopID = loop.id;
        if (projectID.isEmpty() && loop.projectID)
            projectID = *loop.projectID;
    }
    const auto project = std::find_if(store.projects().projects.begin(), store.projects().projects.end(),
                                      [&](const Project &p) { return p.id == projectID; });
    if (project == store.projects().projects.end())
        fail("Job unavailable");
    const QString text = fieldOr(action, "text", action.summary);
    if (text.isEmpty())
        fail("Unknown action");
    const RequestType requestType =
        requestTypeFromWord(action.fields.value(QStringLiteral("requestType"))).value_or(RequestType::other);
    ProposedRule proposal;
    proposal.scopeChoices = QList<MemoryScope>{MemoryScope::project(projectID), MemoryScope::everywhere()};
    proposal.loopID = loopID;
    // Named after the chat's action, which is how What I learned tells the chat's proposals from
    // the corrections made on a job.
    proposal.id = QStringLiteral("chat:") + action.id;
    proposal.projectID = projectID;
    proposal.requestType = requestType;
    proposal.action = text;
    proposal.text = QStringLiteral("Make this a rule at ") + project->name + QLatin1Char('?');
    const bool known = std::any_of(store.proposedRules().begin(), store.proposedRules().end(),
                                   [&](const ProposedRule &r) { return r.id == proposal.id; });
    if (!known)
        store.editProposedRules([&](QList<ProposedRule> &rules) { rules.append(proposal); });
    Outcome outcome;
    outcome.note = QStringLiteral("Proposed. Choose where it applies on the job or in What I learned.");
    return outcome;
}

Outcome addPerson(Store &store, const ChatAction &action)
{
    Observation observation;
    observation.kind = Observation::Kind::person;
    observation.name = fieldOr(action, "title", action.summary);
    if (Text::isBlank(observation.name))
        fail("Unknown action");
    QString endpointID = action.target;
    if (endpointID.startsWith(QStringLiteral("seen:")))
        endpointID = endpointID.mid(5);
    for (const Endpoint &endpoint : store.endpoints())
        if (endpoint.id == endpointID) {
            observation.endpoints.append(endpoint.value);
            break;
        }
    const QString recipient = Text::trimWhiteSpace(action.fields.value(QStringLiteral("recipient")));
    if (!recipient.isEmpty() && !observation.endpoints.contains(recipient))
        observation.endpoints.append(recipient);
    const QString projectID = action.fields.value(QStringLiteral("projectID"));
    if (!projectID.isEmpty())
        observation.projectID = projectID;
    observation.role = roleFromWord(action.fields.value(QStringLiteral("role")));
    observation.text = QStringLiteral("Added from chat");
    observation.confidence = 1.0;
    observation.source = QStringLiteral("chat");
    observation.status = Observation::Status::provisional;
    // The same person proposed again for the same business and role is the same observation.
    observation.id = Text::sha256Hex(QStringList{toWord(observation.kind), observation.name, projectID,
                                                 action.fields.value(QStringLiteral("role")),
                                                 observation.endpoints.join(QLatin1Char('\n'))}
                                         .join(QLatin1Char('\x1f'))
                                         .toUtf8());
    const bool known = std::any_of(store.observations().begin(), store.observations().end(),
                                   [&](const Observation &o) { return o.id == observation.id; });
    if (!known)
        store.editObservations([&](QList<Observation> &list) { list.append(observation); });
    Outcome outcome;
    outcome.note = QStringLiteral("Sent to What I learned for your OK.");
    return outcome;
}

Outcome perform(Store &store, const ChatAction &action, ChatHost *host, const QString &runner, const QDateTime &now)
{
    const QString &type = action.type;
    if (type == QLatin1String("draft") || type == QLatin1String("scheduleReply"))
        return draft(store, action, now);
    if (type == QLatin1String("done") || type == QLatin1String("snooze") || type == QLatin1String("reopen"))
        return jobChange(store, action, now);
    if (type == QLatin1String("handOff")) {
        if (!host)
            fail("Agent unavailable");
        const Loop &loop = requireLoop(store, action.target);
        host->chatStartAgent(loop.id, runner);
        return Outcome{QStringLiteral("Agent started."), {}, {}, {}, {}};
    }
    if (type == QLatin1String("guide")) {
        if (!host)
            fail("Guide unavailable");
        const Loop &loop = requireLoop(store, action.target);
        host->chatGuide(loop.id, fieldOr(action, "text", action.summary));
        return Outcome{QStringLiteral("Guidance added. The job is being planned again."), {}, {}, {}, {}};
    }
    if (type == QLatin1String("scheduleTask")) {
        const QString id = Composer::createComposerLoop(store, fieldOr(action, "text", action.summary), runner,
                                                        instant(action.fields.value(QStringLiteral("at"))),
                                                        action.fields.value(QStringLiteral("mode")), now, false);
        return Outcome{QStringLiteral("Task added."), id, {}, {}, {}};
    }
    if (type == QLatin1String("routine"))
        return routine(store, action);
    if (type == QLatin1String("rule"))
        return rule(store, action);
    if (type == QLatin1String("addPerson"))
        return addPerson(store, action);
    if (type == QLatin1String("open"))
        return Outcome{QString(), {}, {}, {}, {}};
    fail("Unknown action");
}

void saveOrFail(Store &store)
{
    if (!store.save())
        fail("Could not save action");
}

} // namespace

QString jobVersion(const Store &store, const Loop &loop)
{
    QString text = StoreJson::json(loop);
    for (const Step &step : stepsOf(store, loop.id))
        text += QLatin1Char('\n') + StoreJson::json(step);
    return Text::sha256Hex(text.toUtf8());
}

void applyChatAction(Store &store, const QString &chatID, const QString &turnID, const QString &actionID,
                     ChatHost *host, const QString &runner, const QDateTime &now)
{
    if (store.readOnly())
        fail("Chat unavailable");
    const std::optional<Position> at = locate(store, chatID, turnID, actionID);
    if (!at)
        fail("Chat unavailable");
    const ChatAction action = store.chats()[at->chat].turns[at->turn].actions[at->action];
    if (action.status != QLatin1String("pending"))
        fail("This suggestion was already reviewed");

    const Outcome outcome = perform(store, action, host, runner, now);

    // The operations above never touch chats, so the position still holds.
    store.editChats([&](QList<Chat> &chats) {
        ChatAction &card = chats[at->chat].turns[at->turn].actions[at->action];
        card.status = QStringLiteral("applied");
        if (!outcome.note.isEmpty())
            card.note = outcome.note;
        if (outcome.target)
            card.target = *outcome.target;
        card.undoLoop = outcome.undoLoop;
        card.undoSteps = outcome.undoSteps;
        card.appliedVersion = outcome.appliedVersion;
        chats[at->chat].updatedAt = now;
    });
    saveOrFail(store);
}

void updateChatCard(Store &store, const QString &chatID, const QString &turnID, const QString &actionID, bool undo)
{
    if (store.readOnly())
        return;
    const std::optional<Position> at = locate(store, chatID, turnID, actionID);
    if (!at)
        return;
    const ChatAction action = store.chats()[at->chat].turns[at->turn].actions[at->action];
    const auto setStatus = [&](const QString &status) {
        store.editChats(
            [&](QList<Chat> &chats) { chats[at->chat].turns[at->turn].actions[at->action].status = status; });
    };

    if (!undo) {
        if (action.status != QLatin1String("pending"))
            return;
        setStatus(QStringLiteral("dismissed"));
        saveOrFail(store);
        return;
    }
    if (action.status != QLatin1String("applied"))
        return;

    if (action.type == QLatin1String("routine")) {
        const QList<PolicyKit::Routine> &routines = store.routines();
        const auto found = std::find_if(routines.begin(), routines.end(),
                                        [&](const PolicyKit::Routine &r) { return r.id() == action.target; });
        if (found == routines.end() || found->status != PolicyKit::Routine::Status::Proposed ||
            !action.appliedVersion || found->version != *action.appliedVersion)
            fail("This routine changed since. Open Routines to change it.");
        const qsizetype index = found - routines.begin();
        store.editRoutines([&](QList<PolicyKit::Routine> &list) { list.removeAt(index); });
    } else if (action.undoLoop) {
        const std::optional<qsizetype> loopAt = store.index(action.undoLoop->id);
        if (!loopAt || !action.appliedVersion || jobVersion(store, store.loops().at(*loopAt)) != *action.appliedVersion)
            fail("This job changed since. Open it to undo by hand.");
        store.editLoop(*loopAt, [&](Loop &edited) { edited = *action.undoLoop; });
        // The job's steps go back only when they differ, so an unchanged plan keeps its place.
        const QString loopID = action.undoLoop->id;
        const QList<Step> restored = action.undoSteps.value_or(QList<Step>());
        const auto text = [](const QList<Step> &steps) {
            QStringList lines;
            for (const Step &step : steps)
                lines.append(StoreJson::json(step));
            return lines;
        };
        if (text(stepsOf(store, loopID)) != text(restored))
            store.editAllSteps([&](QList<Step> &steps) {
                steps.removeIf([&](const Step &step) { return step.loopID && *step.loopID == loopID; });
                steps.append(restored);
            });
    } else {
        return;
    }
    setStatus(QStringLiteral("undone"));
    saveOrFail(store);
}

} // namespace Corvick::ChatActions
