// Checking and routing an agent's proposed steps.
#include "CorvickCore/AgentPlan/AgentSteps.hpp"

#include "CorvickCore/Gateway/ApprovalGate.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Ledger/StepTitle.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace Corvick::AgentSteps {

namespace {

[[noreturn]] void refuse(const char *sentence)
{
    throw CorvickError(QString::fromUtf8(sentence));
}

QString normalizedRecipient(const QString &entry, const QList<Endpoint> &endpoints)
{
    for (const Endpoint &endpoint : endpoints) {
        if (endpoint.id == entry)
            return endpoint.value;
    }
    const QString phone = QStringLiteral("phone:");
    if (entry.startsWith(phone)) {
        // Only the numbers count; blanks, brackets and dashes fall away.
        return phoneLineNumber(entry.mid(phone.size())).value_or(entry);
    }
    const QString email = QStringLiteral("email:");
    if (entry.startsWith(email))
        return entry.mid(email.size());
    return entry;
}

// Two addresses are one when their keys agree under the first one's kind. An address with nothing
// to key on (no digits, no "@") is nobody's, so it never matches another such text.
bool sameAddress(const QString &address, const QString &other)
{
    const Endpoint::Kind kind = Endpoint::kindFor(address);
    const QString key = Endpoint::key(kind, address);
    if (key == Endpoint::key(kind, QString()))
        return false;
    return key == Endpoint::key(kind, other);
}

bool isKnownEndpoint(const QString &recipient, const QList<Endpoint> &endpoints)
{
    return std::any_of(endpoints.begin(), endpoints.end(),
                       [&](const Endpoint &endpoint) { return endpoint.isKnownRecipient(recipient); });
}

void checkKeys(const QList<Agent::Action> &actions)
{
    QSet<QString> keys;
    for (const Agent::Action &action : actions) {
        if (action.key.isEmpty())
            refuse("Agent returned duplicate or empty step keys. Run it again.");
        keys.insert(action.key);
    }
    if (keys.size() < actions.size())
        refuse("Agent returned duplicate or empty step keys. Run it again.");
}

// Depth-first over the dependencies without recursion, so a long chain cannot exhaust the stack.
void checkGraph(const QList<Agent::Action> &actions)
{
    QHash<QString, QStringList> graph;
    for (const Agent::Action &action : actions)
        graph.insert(action.key, action.depends_on);
    QSet<QString> visiting;
    QSet<QString> done;
    for (const Agent::Action &action : actions) {
        if (done.contains(action.key))
            continue;
        std::vector<std::pair<QString, qsizetype>> stack{{action.key, 0}};
        visiting.insert(action.key);
        while (!stack.empty()) {
            const QString key = stack.back().first;
            const QStringList &dependencies = graph[key];
            if (stack.back().second < dependencies.size()) {
                const QString next = dependencies[stack.back().second++];
                if (!graph.contains(next) || visiting.contains(next))
                    refuse("Agent returned missing or circular step dependencies. Run it again.");
                if (done.contains(next))
                    continue;
                visiting.insert(next);
                stack.emplace_back(next, 0);
            } else {
                visiting.remove(key);
                done.insert(key);
                stack.pop_back();
            }
        }
    }
}

bool asks(const QString &body)
{
    if (body.contains(u'?'))
        return true;
    static const QList<QRegularExpression> phrases = [] {
        QList<QRegularExpression> list;
        for (const char *phrase : {"please approve", "please send", "approval", "estimate", "quote", "times",
                                   "availability", "let me know", "can you"})
            list.append(QRegularExpression(QStringLiteral(R"(\b)") +
                                               QRegularExpression::escape(QString::fromUtf8(phrase)) +
                                               QStringLiteral(R"(\b)"),
                                           QRegularExpression::UseUnicodePropertiesOption));
        return list;
    }();
    const QString text = body.normalized(QString::NormalizationForm_C).toLower();
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](const QRegularExpression &phrase) { return phrase.match(text).hasMatch(); });
}

const Conversation *findConversation(const QList<Conversation> &conversations, const std::optional<QString> &id)
{
    if (!id)
        return nullptr;
    for (const Conversation &conversation : conversations) {
        if (conversation.id == *id)
            return &conversation;
    }
    return nullptr;
}

// The agent's actions with their recipients normalized, refused whole when they plan waits, repeat
// or miss keys, loop, or depend on anything but a draft.
QList<Agent::Action> checkedActions(const Agent::Output &output, const Frame &frame)
{
    QList<Agent::Action> actions = output.steps;
    for (const Agent::Action &action : actions) {
        if (action.kind == StepKind::wait)
            refuse("Waits are added from sent questions.");
    }
    for (Agent::Action &action : actions) {
        for (QString &entry : action.to)
            entry = normalizedRecipient(entry, frame.endpoints);
    }
    checkKeys(actions);
    checkGraph(actions);
    QHash<QString, StepKind> kinds;
    for (const Agent::Action &action : actions)
        kinds.insert(action.key, action.kind);
    for (const Agent::Action &action : actions) {
        for (const QString &key : action.depends_on) {
            if (kinds.value(key, StepKind::question) != StepKind::draft)
                refuse("Only draft steps can be dependencies. Return the question or result first, then run again "
                       "after review.");
        }
    }
    return actions;
}

// Identifiers by action key, made first so a dependency on a split draft can name every one of its
// steps: a draft to several people outside a group becomes one step each.
QHash<QString, QStringList> reserveIdentifiers(const QList<Agent::Action> &actions, const Frame &frame)
{
    QHash<QString, QStringList> reserved;
    for (const Agent::Action &action : actions) {
        qsizetype count = 1;
        if (action.kind == StepKind::draft) {
            const Conversation *conversation = findConversation(frame.conversations, action.conversation_id);
            if (!(conversation && conversation->isGroup))
                count = std::max<qsizetype>(1, action.to.size());
        }
        QStringList ids;
        for (qsizetype i = 0; i < count; ++i)
            ids.append(Text::newIdentifier());
        reserved.insert(action.key, ids);
    }
    return reserved;
}

// Whether an action goes out as planned or comes back to the owner as a question.
struct Routing
{
    const Conversation *conversation = nullptr;
    bool newRecipients = false;
    bool groupQuestion = false;
    bool routed = false;
};

Routing route(const Agent::Action &action, const Frame &frame)
{
    Routing routing;
    const Conversation *conversation = findConversation(frame.conversations, action.conversation_id);
    routing.conversation = conversation;
    const bool isDraft = action.kind == StepKind::draft;
    const bool channelOK = action.channel && conversation
                               ? channelFromWord(*action.channel) == stepChannel(conversation->channel)
                               : !action.channel && !conversation;
    const bool senderOK = action.from && !action.from->isEmpty() && conversation &&
                          *action.from == conversation->account &&
                          (conversation->channel != Source::mail || frame.emailAccounts.contains(*action.from));
    const bool participants =
        conversation && std::all_of(action.to.begin(), action.to.end(), [&](const QString &entry) {
            return std::any_of(conversation->participantIDs.begin(), conversation->participantIDs.end(),
                               [&](const QString &participant) {
                                   return Endpoint::matchesRecipient(entry, participant, frame.endpoints);
                               });
        });
    const bool known = !participants && std::all_of(action.to.begin(), action.to.end(), [&](const QString &entry) {
        return isKnownEndpoint(entry, frame.endpoints);
    });
    const bool recipientsOK = !action.to.isEmpty() && (participants || known);
    routing.newRecipients = !action.to.isEmpty() && !participants && known;
    routing.groupQuestion = isDraft && action.to.size() >= 2 && conversation && conversation->isGroup;
    const bool allowed =
        !frame.allowedRecipients || std::all_of(action.to.begin(), action.to.end(), [&](const QString &entry) {
            return std::any_of(frame.allowedRecipients->begin(), frame.allowedRecipients->end(),
                               [&](const QString &address) { return sameAddress(entry, address); });
        });
    routing.routed = !routing.groupQuestion && allowed && (!isDraft || (channelOK && senderOK && recipientsOK));
    return routing;
}

// A draft that leaves out where it goes, on a job with one conversation, goes there: there is
// nothing to choose, and a question whose only answer is that conversation would only hold the
// reply up; on a job of several, a follow-up goes where the last reply went out. A draft that
// names anything else (another conversation, channel, sender or person) is routed as it stands.
Agent::Action throughTheOneRoute(Agent::Action action, const Frame &frame)
{
    if (action.kind != StepKind::draft)
        return action;
    // With several, the one the last reply went out on: the party is answered where they were.
    const Conversation *route = frame.conversations.size() == 1 ? &frame.conversations.first()
                                : frame.wentOutOn ? findConversation(frame.conversations, *frame.wentOutOn)
                                                  : nullptr;
    if (!route)
        return action;
    const Conversation &only = *route;
    const auto blank = [](const std::optional<QString> &text) { return !text || Text::isBlank(*text); };
    const bool sameConversation = blank(action.conversation_id) || *action.conversation_id == only.id;
    const bool sameChannel = blank(action.channel) || channelFromWord(*action.channel) == stepChannel(only.channel);
    const bool sameSender = blank(action.from) || *action.from == only.account;
    const bool samePeople = std::all_of(action.to.begin(), action.to.end(), [&](const QString &entry) {
        return std::any_of(only.participantIDs.begin(), only.participantIDs.end(), [&](const QString &participant) {
            return Endpoint::matchesRecipient(entry, participant, frame.endpoints);
        });
    });
    // A group's draft with nobody named is the owner's to split or not.
    const bool unnamed = action.to.isEmpty() && (only.isGroup || only.participantIDs.size() != 1);
    if (!sameConversation || !sameChannel || !sameSender || !samePeople || unnamed)
        return action;
    action.conversation_id = only.id;
    action.channel = toWord(stepChannel(only.channel));
    action.from = only.account;
    if (action.to.isEmpty())
        action.to = QStringList{normalizedRecipient(only.participantIDs.first(), frame.endpoints)};
    return action;
}

// The action's steps: one per recipient of a draft that splits, else one.
void appendSteps(QList<Step> &steps, const Agent::Action &action, const Routing &routing,
                 const QHash<QString, QStringList> &reserved, const Frame &frame)
{
    const bool isDraft = action.kind == StepKind::draft;
    QStringList dependsOn;
    for (const QString &key : action.depends_on)
        dependsOn.append(reserved.value(key));
    QStringList recipients{QString()};
    if (isDraft && !action.to.isEmpty() && !routing.groupQuestion)
        recipients = action.to;
    const QStringList &ids = reserved.value(action.key);
    for (qsizetype n = 0; n < recipients.size(); ++n) {
        const QString &recipient = recipients[n];
        Step step;
        step.id = ids.value(n);
        step.kind = routing.routed ? action.kind : StepKind::question;
        step.revision = 1;
        step.dependsOn = dependsOn;
        step.sender = action.from.value_or(QString());
        step.to = recipient;
        if (!recipient.isEmpty())
            step.destinations = QStringList{recipient};
        if (routing.conversation && !routing.newRecipients) {
            step.conversationID = routing.conversation->id;
            step.conversationVersion = routing.conversation->activityVersion;
        }
        // None named is a text; so is a word outside the table, whose draft is not routed but asked.
        step.channel = action.channel ? channelFromWord(*action.channel).value_or(Channel::text) : Channel::text;
        step.subject = action.subject.value_or(QString());
        step.body = action.body;
        if (!routing.routed)
            step.body.prepend(routing.groupQuestion
                                  ? QStringLiteral("Reply in the group, or text each person separately? "
                                                   "Corvick won't split a group message on its own.\n")
                                  : kRoutingQuestion.toString());
        step.why = action.why;
        step.by = frame.by;
        StepLifecycle::plan(step, StepStatus::pending);
        step.loopID = frame.loopID;
        step.runID = frame.runID;
        step.createdAt = frame.now;
        if (routing.routed && routing.newRecipients)
            step.newRecipient = true;
        steps.append(std::move(step));
    }
}

// Every dependency must be a draft that was routed; a draft after a question waits for its answer.
void settleDependencies(QList<Step> &steps)
{
    QHash<QString, qsizetype> positions;
    for (qsizetype i = 0; i < steps.size(); ++i)
        positions.insert(steps[i].id, i);
    for (const Step &step : std::as_const(steps)) {
        for (const QString &id : step.dependsOn) {
            const auto found = positions.constFind(id);
            if (found == positions.cend() || steps[*found].kind != StepKind::draft)
                refuse("A dependency needs sender and conversation details. Run again after review.");
        }
    }

    for (Step &step : steps) {
        if (step.kind != StepKind::draft || step.dependsOn.isEmpty())
            continue;
        const bool waitsForAnswer = std::any_of(step.dependsOn.begin(), step.dependsOn.end(), [&](const QString &id) {
            return asks(std::as_const(steps)[positions.value(id)].body);
        });
        if (waitsForAnswer) {
            step.title = StepPresentation::title(step);
            StepLifecycle::plan(step, StepStatus::later);
            step.body = QStringLiteral("Drafts after the answer arrives");
        }
    }
}

} // namespace

QList<Step> prepare(const Agent::Output &output, const Frame &frame)
{
    QList<Agent::Action> actions = checkedActions(output, frame);
    for (Agent::Action &action : actions)
        action = throughTheOneRoute(std::move(action), frame);
    const QHash<QString, QStringList> reserved = reserveIdentifiers(actions, frame);
    QList<Step> steps;
    for (const Agent::Action &action : actions)
        appendSteps(steps, action, route(action, frame), reserved, frame);
    settleDependencies(steps);
    return steps;
}

void invalidateChangedConversations(QList<Step> &steps, const QList<Conversation> &current)
{
    for (Step &step : steps) {
        if (step.kind != StepKind::draft || step.newRecipient == true)
            continue;
        const bool unchanged =
            step.conversationID && std::any_of(current.begin(), current.end(), [&](const Conversation &conversation) {
                return conversation.id == *step.conversationID &&
                       conversation.activityVersion == step.conversationVersion;
            });
        if (!unchanged)
            StepLifecycle::outdate(step);
    }
}

} // namespace Corvick::AgentSteps
