// Making a job's party record.
#include "CorvickCore/Ledger/Parties.hpp"

#include <algorithm>

namespace Corvick {

LoopParty Parties::make(std::optional<QString> personID, std::optional<QString> endpointID, QString name,
                        std::optional<Relationship::Role> role, LoopParty::LinkedBy linkedBy, double confidence,
                        bool confirmed)
{
    LoopParty party;
    party.personID = std::move(personID);
    party.endpointID = std::move(endpointID);
    party.name = std::move(name);
    party.role = role;
    party.linkedBy = linkedBy;
    party.confidence = confidence;
    party.confirmed = confirmed;
    return party;
}

QString Parties::normalizedAs(Endpoint::Kind kind, const QString &address)
{
    return Endpoint(QString(), kind, address).normalizedValue();
}

QList<const Person *> Parties::people(const ProjectIndex &projects, const std::optional<QString> &projectID)
{
    QList<const Person *> people;
    for (const Project &project : projects.projects)
        if (!projectID || project.id == *projectID)
            for (const Person &person : project.people)
                people.append(&person);
    return people;
}

const Person *Parties::firstPerson(const QList<const Person *> &people, const QString &personID)
{
    for (const Person *person : people)
        if (person->id == personID)
            return person;
    return nullptr;
}

bool Parties::reaches(const LoopParty &party, const QString &recipient, const QList<Endpoint> &endpoints,
                      const QList<const Person *> &people)
{
    if (party.endpointID && Endpoint::matchesRecipient(recipient, *party.endpointID, endpoints))
        return true;
    const Person *person = party.personID ? firstPerson(people, *party.personID) : nullptr;
    return person && std::any_of(person->endpoints.begin(), person->endpoints.end(),
                                 [&](const Endpoint &endpoint) { return endpoint.isKnownRecipient(recipient); });
}

} // namespace Corvick
