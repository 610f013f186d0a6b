// Making a job's party record.
#pragma once

#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Observation.hpp"

#include <QHash>

#include <utility>

namespace Corvick::Parties {

// A new party with a new identifier, not removed.
[[nodiscard]] LoopParty make(std::optional<QString> personID, std::optional<QString> endpointID, QString name,
                             std::optional<Relationship::Role> role, LoopParty::LinkedBy linkedBy, double confidence,
                             bool confirmed);

// The comparable form of an address read as an endpoint of `kind`.
[[nodiscard]] QString normalizedAs(Endpoint::Kind kind, const QString &address);

// The one phone number or e-mail address the owner's words name, written as the readers write it
// (a number in its international form, "+15552013344"; an address as typed); none when the words
// name none, or more than one.
[[nodiscard]] std::optional<QString> namedAddress(const QString &text);

// The people of the project with this identifier, or of every project when it is absent, in
// index order (a person listed under two projects comes twice). Pointers into `projects`.
[[nodiscard]] QList<const Person *> people(const ProjectIndex &projects, const std::optional<QString> &projectID);
// The first of `people` with this identifier, or null.
[[nodiscard]] const Person *firstPerson(const QList<const Person *> &people, const QString &personID);

// Whether a message to `recipient` reaches the party: through the party's own endpoint, or through
// a known address of the party's person (the first of `people` with its person identifier).
[[nodiscard]] bool reaches(const LoopParty &party, const QString &recipient, const QList<Endpoint> &endpoints,
                           const QList<const Person *> &people);

// Whether `text` names someone rather than an address: it has a letter and no "@" (a number as the
// readers show it has none).
[[nodiscard]] bool isName(const QString &text);
// Whether `text` has no letter: a number as the readers show it ("(555) 123-0000"), or nothing.
[[nodiscard]] bool namedByNumber(const QString &text);
// The name of the party a message read by its sender's number is from, once `loop` knows it by a
// name: the message keeps the number the thread gave it when it was read.
[[nodiscard]] std::optional<QString> partyName(const Loop &loop, const LedgerMessage &message);
// As `partyName`, or else the job's own contact when the job is one-to-one with that sender.
[[nodiscard]] std::optional<QString> senderName(const Loop &loop, const LedgerMessage &message);

// Whether the fact is a person the owner approved in What I learned (accepted or edited).
[[nodiscard]] bool isApprovedPerson(const Observation &fact);

// The name the owner gave in People to whoever holds `handle`: the one person of the project index
// at that address, else the name of the approved person facts (accepted or edited person
// observations) at it when they all agree. None when nobody holds it, when several do, or when
// what they are called is no name.
[[nodiscard]] std::optional<QString> peopleName(const ProjectIndex &projects, const QList<Observation> &observations,
                                                const QString &handle);
// The same for many addresses: the approved person facts are read once, by address, where asking
// `peopleName` for each address walked every fact again.
class PeopleNames
{
public:
    // Both must outlive this object.
    PeopleNames(const ProjectIndex &projects, const QList<Observation> &observations);
    [[nodiscard]] std::optional<QString> of(const QString &handle) const;

private:
    const ProjectIndex &m_projects;
    QList<const Person *> m_people;
    // The trimmed name every approved fact at an address (its kind and comparison form) gives;
    // none where they differ.
    QHash<std::pair<int, QString>, std::optional<QString>> m_facts;
};

} // namespace Corvick::Parties
