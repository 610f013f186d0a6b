// Making a job's party record.
#include "CorvickCore/Ledger/Parties.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QRegularExpression>
#include <QSet>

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

std::optional<QString> Parties::namedAddress(const QString &text)
{
    static const QRegularExpression addresses(
        QStringLiteral(R"([^\s<>(),;:"']+@[^\s<>(),;:"']+\.[A-Za-z]{2,}|[+(]?\d[\d ().-]{5,}\d)"),
        QRegularExpression::UseUnicodePropertiesOption);
    QStringList named;
    for (auto it = addresses.globalMatch(text); it.hasNext();) {
        const QString found = it.next().captured();
        QString address;
        if (found.contains(QLatin1Char('@'))) {
            address = found;
        } else {
            // Without a country code a number is a North American one, as the phone keys read it.
            address = phoneLineNumber(found).value_or(QString());
        }
        if (!address.isEmpty() && !named.contains(address, Qt::CaseInsensitive))
            named.append(address);
    }
    if (named.size() != 1)
        return std::nullopt;
    return named.first();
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

bool Parties::namedByNumber(const QString &text)
{
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
}

std::optional<QString> Parties::partyName(const Loop &loop, const LedgerMessage &message)
{
    if (!message.partyID || !namedByNumber(message.name) || !loop.parties)
        return std::nullopt;
    for (const LoopParty &party : *loop.parties)
        if (party.id == *message.partyID && isName(party.name))
            return party.name;
    return std::nullopt;
}

std::optional<QString> Parties::senderName(const Loop &loop, const LedgerMessage &message)
{
    if (std::optional<QString> name = partyName(loop, message))
        return name;
    if (!namedByNumber(message.name))
        return std::nullopt;
    const Endpoint::Kind kind = Endpoint::kindFor(message.handle);
    const QString sender = normalizedAs(kind, message.handle);
    const bool theirs = !loop.isGroup && !sender.isEmpty() && Endpoint::kindFor(loop.handle) == kind &&
                        sender == normalizedAs(kind, loop.handle);
    if (theirs && isName(loop.contact))
        return loop.contact;
    return std::nullopt;
}

bool Parties::isName(const QString &text)
{
    return !namedByNumber(text) && !text.contains(u'@');
}

bool Parties::isApprovedPerson(const Observation &fact)
{
    return fact.kind == Observation::Kind::person &&
           (fact.status == Observation::Status::accepted || fact.status == Observation::Status::edited);
}

std::optional<QString> Parties::peopleName(const ProjectIndex &projects, const QList<Observation> &observations,
                                           const QString &handle)
{
    return PeopleNames(projects, observations).of(handle);
}

Parties::PeopleNames::PeopleNames(const ProjectIndex &projects, const QList<Observation> &observations)
    : m_projects(projects)
    , m_people(people(projects, std::nullopt))
{
    for (const Observation &fact : observations) {
        if (!isApprovedPerson(fact))
            continue;
        const QString name = Text::trimWhiteSpace(fact.name);
        QSet<std::pair<int, QString>> held;
        for (const QString &address : fact.endpoints) {
            const Endpoint::Kind kind = Endpoint::kindFor(address);
            std::pair<int, QString> key{int(kind), normalizedAs(kind, address)};
            if (key.second.isEmpty() || held.contains(key))
                continue;
            held.insert(key);
            const auto found = m_facts.find(key);
            if (found == m_facts.end())
                m_facts.insert(key, name);
            else if (*found && **found != name)
                found->reset();
        }
    }
}

std::optional<QString> Parties::PeopleNames::of(const QString &handle) const
{
    if (const std::optional<QString> personID = m_projects.personID(handle, std::nullopt)) {
        const Person *person = firstPerson(m_people, *personID);
        if (person && isName(person->name))
            return person->name;
        return std::nullopt;
    }
    const Endpoint::Kind kind = Endpoint::kindFor(handle);
    const QString wanted = normalizedAs(kind, handle);
    if (wanted.isEmpty())
        return std::nullopt;
    const auto found = m_facts.constFind({int(kind), wanted});
    if (found != m_facts.cend() && *found && isName(**found))
        return *found;
    return std::nullopt;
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
