// The agent brief: the job's scope, the people and rules of its project inside that scope, the
// addresses drafts may go to, the task and the approval floor.
#include "CorvickCore/AgentPlan/AgentBrief.hpp"

#include "CorvickCore/Context/ContextFrames.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/StoreJson.hpp"

#include <QSet>

#include <algorithm>

namespace Corvick {

namespace {

// A rule without a scope applies everywhere; a scoped one only where its identifier is present.
bool applies(const std::optional<MemoryScope> &scope, const std::optional<QString> &projectID,
             const std::optional<QString> &placeID)
{
    return !scope || scope->covers(projectID, placeID);
}

template <typename T> QString jsonOrEmptyList(const QList<T> &values)
{
    try {
        return StoreJson::json(values);
    } catch (const std::exception &) {
        return QStringLiteral("[]");
    }
}

// The project's rules, people and relationships that lie inside the job's scope.
Project scoped(Project project, const std::optional<QString> &projectID, const std::optional<QString> &placeID,
               const QSet<QString> &personIDs, const std::optional<QString> &decisionOwnerID)
{
    project.playbook.removeIf([&](const PlaybookRule &rule) { return !applies(rule.scope, projectID, placeID); });
    project.people.removeIf([&](const Person &person) {
        return !personIDs.contains(person.id) && !(decisionOwnerID && *decisionOwnerID == person.id);
    });
    for (Person &person : project.people) {
        person.relationships.removeIf([&](const Relationship &relationship) {
            const bool projectFits = !relationship.projectID || relationship.projectID == projectID;
            const bool placeFits = !relationship.place || relationship.place == placeID;
            return !(projectFits && placeFits);
        });
    }
    return project;
}

QString endpointKey(const QString &address)
{
    return Endpoint::key(Endpoint::kindFor(address), address);
}

const Person *findPerson(const QList<Project> &projects, const QString &personID)
{
    for (const Project &project : projects) {
        for (const Person &person : project.people) {
            if (person.id == personID)
                return &person;
        }
    }
    return nullptr;
}

QStringList recipients(const ContextFrame &frame, const Loop &loop, const QList<Project> &projects)
{
    QStringList found;
    if (!loop.parties) {
        if (frame.who && frame.who->source != SlotSource::provisional) {
            for (const Participant &participant : frame.who->value)
                found.append(participant.endpoint);
        }
        if (frame.decisionOwner && frame.decisionOwner->source != SlotSource::provisional)
            found.append(frame.decisionOwner->value.endpoints);
    } else {
        // Whoever wrote in on the job's own conversation may be answered there: the owner sees the
        // draft addressed to them and confirms them by approving it.
        if (frame.who)
            for (const LoopParty &party : loop.activeParties())
                for (const Participant &participant : frame.who->value)
                    if (!party.confirmed && party.linkedBy == LoopParty::LinkedBy::sender && party.endpointID &&
                        *party.endpointID == endpointKey(participant.endpoint) && participant.endpoint == loop.handle)
                        found.append(participant.endpoint);
        for (const LoopParty &party : loop.confirmedParties()) {
            if (const Person *person = party.personID ? findPerson(projects, *party.personID) : nullptr) {
                for (const Endpoint &endpoint : person->endpoints)
                    found.append(endpoint.value);
                continue;
            }
            if (!frame.who)
                continue;
            for (const Participant &participant : frame.who->value) {
                const bool samePerson =
                    party.personID && participant.personID && *party.personID == *participant.personID;
                const bool sameEndpoint = party.endpointID && *party.endpointID == endpointKey(participant.endpoint);
                if (samePerson || sameEndpoint)
                    found.append(participant.endpoint);
            }
        }
    }
    QSet<QString> seen;
    QStringList cleaned;
    for (const QString &address : std::as_const(found)) {
        if (!address.isEmpty() && !seen.contains(address)) {
            seen.insert(address);
            cleaned.append(address);
        }
    }
    std::sort(cleaned.begin(), cleaned.end(), Text::lessUtf8);
    return cleaned;
}

// What the job's conversation needs next, read from its ledger: the reply to their last message, or,
// when the last word went out from here, a follow-up to it. Their words reach the run only inside
// the conversation it is shown, fenced as other people's text, so the task names their message by
// its time; the owner's own message is quoted.
struct NextInConversation
{
    QString task;
    bool followUp = false;
};

std::optional<NextInConversation> nextInConversation(const Loop &loop, const QList<LedgerMessage> &ledger)
{
    qsizetype ours = -1;
    qsizetype theirs = -1;
    for (qsizetype i = 0; i < ledger.size(); ++i)
        (ledger.at(i).direction == LedgerMessage::Direction::outbound ? ours : theirs) = i;
    if (ours < 0 && theirs < 0)
        return std::nullopt;
    QString name = loop.contact;
    if (Text::isBlank(name) && theirs >= 0)
        name = ledger.at(theirs).name;
    if (Text::isBlank(name))
        name = QStringLiteral("them");
    const QString job = Text::isBlank(loop.title) ? QString() : loop.title + QStringLiteral(": ");
    if (theirs > ours)
        return NextInConversation{
            job + QStringLiteral("draft the reply to ") + name + QStringLiteral("\u2019s last message, of ") +
                Fmt::isoPlain(ledger.at(theirs).at) + QStringLiteral(", in the conversation below"),
            false};
    const LedgerMessage &sent = ledger.at(ours);
    QString task = job + QStringLiteral("draft a follow-up to ") + name +
                   QStringLiteral(". Your last message went out ") + Fmt::isoPlain(sent.at) +
                   QStringLiteral(" and has no answer yet: \u201c") + sent.text.simplified() + QStringLiteral("\u201d");
    if (theirs >= 0)
        task += QStringLiteral(". Their last message, of ") + Fmt::isoPlain(ledger.at(theirs).at) +
                QStringLiteral(", is in the conversation below");
    return NextInConversation{task, true};
}

QString taskOf(const ContextFrame &approved, const Loop &loop, const QList<LedgerMessage> &ledger)
{
    if (loop.origin == LoopOrigin::composer)
        return loop.agentTask ? *loop.agentTask : loop.action.isEmpty() ? loop.title : loop.action;
    const bool playbook = approved.playbook && !approved.playbook->value.isEmpty();
    QString task;
    if (!loop.allParties().isEmpty() && !loop.action.isEmpty())
        task = loop.agentTask ? *loop.agentTask : loop.action;
    else if (playbook)
        task = approved.playbook->value.first().action;
    else
        task = loop.agentTask.value_or(loop.title);
    // A playbook rule's action says how a kind of request is handled, in the same words for every
    // job it covers ("Prepare decision for your approval"), and the job takes it as its action; a
    // job's title only names it. Neither says what to do now: the conversation does. Once the last
    // word went out from here, the task read from their message was for that reply: what is left is
    // a follow-up. The rule itself reaches the run with the approved context.
    const bool ruleWords = playbook && task == approved.playbook->value.first().action;
    if (const std::optional<NextInConversation> next = nextInConversation(loop, ledger))
        if (next->followUp || ruleWords || Text::isBlank(task) || task == loop.title)
            return next->task;
    if (ruleWords && !Text::isBlank(loop.title))
        return loop.title + QStringLiteral(": ") + task;
    return task;
}

} // namespace

AgentBrief AgentBrief::make(const ContextFrame &frame, const Loop &loop, const ProjectIndex &projects,
                            const QList<MemoryFact> &memory, const QList<LedgerMessage> &ledger)
{
    const ContextFrame approved = ContextFrames::approvedOnly(frame);
    std::optional<QString> projectID = loop.projectID;
    std::optional<QString> placeID;
    if (approved.about) {
        if (approved.about->value.projectID)
            projectID = approved.about->value.projectID;
        placeID = approved.about->value.placeID;
    }

    QSet<QString> personIDs;
    if (approved.who) {
        for (const Participant &participant : approved.who->value) {
            if (participant.personID)
                personIDs.insert(*participant.personID);
        }
    }
    for (const LoopParty &party : loop.activeParties()) {
        if (party.personID)
            personIDs.insert(*party.personID);
    }
    const std::optional<QString> decisionOwnerID =
        approved.decisionOwner ? approved.decisionOwner->value.personID : std::nullopt;

    QList<Project> kept;
    if (projectID) {
        for (const Project &project : projects.projects) {
            if (project.id == *projectID)
                kept.append(scoped(project, projectID, placeID, personIDs, decisionOwnerID));
        }
    }
    QList<MemoryFact> facts;
    for (const MemoryFact &fact : memory) {
        if (fact.scope.covers(projectID, placeID))
            facts.append(fact);
    }

    AgentBrief brief;
    brief.task = taskOf(approved, loop, ledger);
    brief.allowedRecipients = recipients(frame, loop, kept);
    QString floor = QStringLiteral("Approval required");
    if (frame.firstContact)
        floor = QStringLiteral("First contact: always needs your OK");
    else if (approved.requestType)
        floor = RequestTypes::floor(approved.requestType->value);

    brief.context = QStringLiteral("# Instructions\nTask: ") + brief.task + u'\n' + ContextFrames::reason(approved) +
                    QStringLiteral("\nAllowed recipients: ") + brief.allowedRecipients.join(QStringLiteral(", ")) +
                    QStringLiteral("\nFloor: ") + floor + u'\n' + jsonOrEmptyList(kept) +
                    QStringLiteral("\nApproved scoped memory: ") + jsonOrEmptyList(facts) + u'\n' +
                    ContextFrames::contextSections(frame);
    return brief;
}

} // namespace Corvick
