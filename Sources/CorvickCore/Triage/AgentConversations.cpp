// The conversations a job's agent may use, and the end of a timed review of one conversation.
#include "CorvickCore/Triage/AgentConversations.hpp"

#include "CorvickCore/Ledger/BusinessDays.hpp"
#include "CorvickCore/Ledger/LoopLedger.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QSet>

namespace Corvick {

namespace {

// An address compared by kind and key: phones by their last ten digits (or all digits), e-mail
// trimmed and lower-cased, handles trimmed with their letter case kept.
using AddressKey = QString;

AddressKey keyOf(const Endpoint &endpoint)
{
    return toWord(endpoint.kind) + u':' + endpoint.normalizedValue();
}

bool ownsAddress(const Project &project, const AddressKey &key)
{
    for (const Person &person : project.people) {
        for (const Endpoint &endpoint : person.endpoints) {
            if (keyOf(endpoint) == key)
                return true;
        }
    }
    return false;
}

} // namespace

QList<Conversation> agentConversations(const Store &store, const Loop &loop)
{
    if (!loop.activeParties().isEmpty())
        return LoopLedger::conversations(loop, store.conversations(), store.endpoints(), store.projects(),
                                         &store.conversationIndex());

    const QList<Project> &projects = store.projects().projects;
    QList<Endpoint> personEndpoints;
    if (loop.personID) {
        for (const Project &project : projects) {
            if (loop.projectID && project.id != *loop.projectID)
                continue;
            for (const Person &person : project.people) {
                if (person.id == *loop.personID)
                    personEndpoints += person.endpoints;
            }
        }
    }

    QSet<AddressKey> personKeys;
    QSet<QString> personAddresses;
    for (const Endpoint &endpoint : std::as_const(personEndpoints)) {
        personKeys.insert(keyOf(endpoint));
        personAddresses.insert(endpoint.id);
    }
    for (const Endpoint &endpoint : store.endpoints()) {
        if (personKeys.contains(keyOf(endpoint)))
            personAddresses.insert(endpoint.id);
    }

    std::optional<QString> personProject = loop.projectID;
    if (!personProject && loop.personID) {
        QStringList holders;
        for (const Project &project : projects) {
            for (const Person &person : project.people) {
                if (person.id == *loop.personID) {
                    holders.append(project.id);
                    break;
                }
            }
        }
        if (holders.size() == 1)
            personProject = holders.first();
    }

    // An address only this person's project knows cannot lead into another project's affairs.
    QSet<QString> exclusive;
    for (const Endpoint &endpoint : std::as_const(personEndpoints)) {
        const AddressKey key = keyOf(endpoint);
        QStringList holders;
        for (const Project &project : projects) {
            if (ownsAddress(project, key))
                holders.append(project.id);
        }
        if (holders.size() == 1 && personProject && holders.first() == *personProject)
            exclusive.insert(endpoint.id);
    }

    QSet<QString> projectConversations;
    if (loop.projectID) {
        for (const Loop &other : store.loops()) {
            if (other.projectID == loop.projectID) {
                for (const QString &id : other.conversationIDs)
                    projectConversations.insert(id);
            }
        }
    }

    QList<Conversation> allowed;
    for (const Conversation &conversation : store.conversations()) {
        if (loop.conversationIDs.contains(conversation.id)) {
            allowed.append(conversation);
            continue;
        }
        bool person = false;
        bool exclusiveAddress = false;
        for (const QString &participant : conversation.participantIDs) {
            person = person || personAddresses.contains(participant);
            exclusiveAddress = exclusiveAddress || exclusive.contains(participant);
        }
        if (person && (projectConversations.contains(conversation.id) || exclusiveAddress))
            allowed.append(conversation);
    }
    return allowed;
}

void finishTimedReview(Store &store, const QString &conversationID, const QDateTime &now, const QTimeZone &zone)
{
    store.editAllLoops([&](QList<Loop> &loops) {
        for (Loop &loop : loops) {
            if (loop.state == LoopState::done || !loop.conversationIDs.contains(conversationID))
                continue;
            if (loop.dueAt && *loop.dueAt <= now)
                loop.dueAt.reset();
            if (loop.snoozedUntil && *loop.snoozedUntil <= now)
                loop.snoozedUntil.reset();
            if (loop.nextCheckAt && *loop.nextCheckAt <= now) {
                if (loop.state == LoopState::waitingOnThem)
                    loop.nextCheckAt = BusinessDays::add(3, now, zone);
                else
                    loop.nextCheckAt.reset();
            }
        }
    });
}

} // namespace Corvick
