// The people index: the directory's rows and the look-ups that link jobs to them.
#include "CorvickCore/People/PeopleIndex.hpp"

#include "CorvickCore/People/PeopleDirectory.hpp"

#include <utility>

namespace Corvick {

namespace {

void appendNew(QStringList &list, const QString &value)
{
    if (!value.isEmpty() && !list.contains(value))
        list.append(value);
}

// What one row reaches: its endpoint ids and normalised addresses, each once, in the order the
// endpoints came.
struct RowReach
{
    QStringList endpointIDs;
    QStringList addresses;

    void add(const QString &endpointID, const QString &address)
    {
        if (!endpointIDs.contains(endpointID))
            endpointIDs.append(endpointID);
        if (!address.isEmpty() && !addresses.contains(address))
            addresses.append(address);
    }
};

// One endpoint id of the conversations.
struct EndpointTaking
{
    // Positions of the conversations it takes part in, in store order.
    QList<qsizetype> conversations;
    // One of a known person's own endpoints.
    bool known = false;
    // It has its "seen:" row.
    bool seen = false;
};

} // namespace

std::shared_ptr<const PeopleIndex> PeopleIndex::of(const QList<Person> &people, const ProjectIndex &projects,
                                                   const QList<Endpoint> &endpoints,
                                                   const QList<Conversation> &conversations,
                                                   const QMap<QString, QString> &contactNames,
                                                   const QSet<QString> &mine)
{
    auto index = std::make_shared<PeopleIndex>();
    index->m_contactNames = contactNames;
    index->m_mine = mine;
    QSet<QString> mineAddresses;
    for (const QString &address : mine)
        if (const QString normal = PeopleDirectory::normalizedAddress(address); !normal.isEmpty())
            mineAddresses.insert(normal);

    QHash<QString, QString> projectNames;
    for (const Project &project : projects.projects)
        if (!projectNames.contains(project.id))
            projectNames.insert(project.id, project.name);

    // Every conversation stands for the first one with its id, so that a row counts an id once.
    QHash<QString, qsizetype> conversationByID;
    conversationByID.reserve(conversations.size());
    std::vector<qsizetype> firstWithID(size_t(conversations.size()));
    QHash<QString, EndpointTaking> participants;
    for (qsizetype position = 0; position < conversations.size(); ++position) {
        const Conversation &conversation = conversations.at(position);
        auto first = conversationByID.constFind(conversation.id);
        if (first == conversationByID.constEnd())
            first = conversationByID.insert(conversation.id, position);
        firstWithID[size_t(position)] = *first;
        for (const QString &participant : conversation.participantIDs)
            participants[participant].conversations.append(position);
    }

    QList<Row> &rows = index->m_rows;
    std::vector<RowReach> reaches;
    QSet<QString> knownAddresses;
    for (const Person &person : people) {
        const qsizetype i = rows.size();
        Row row;
        row.person = person;
        RowReach reach;
        for (const Endpoint &endpoint : person.endpoints)
            reach.add(endpoint.id, PeopleDirectory::normalizedAddress(endpoint.value));
        for (const Relationship &relationship : person.relationships) {
            appendNew(row.roles, toWord(relationship.role));
            if (relationship.projectID && projectNames.contains(*relationship.projectID)) {
                appendNew(row.businessIDs, *relationship.projectID);
                appendNew(row.businessNames, projectNames.value(*relationship.projectID));
            }
        }
        index->m_byPerson[person.id].append(i);
        index->m_byContact[person.name].append(i);
        for (const QString &endpointID : std::as_const(reach.endpointIDs))
            if (const auto entry = participants.find(endpointID); entry != participants.end())
                entry->known = true;
        for (const QString &address : std::as_const(reach.addresses))
            knownAddresses.insert(address);
        rows.append(std::move(row));
        reaches.push_back(std::move(reach));
    }

    // Store endpoints tied to a known person join that person's reach (the last with the id); the
    // others that take part in conversations become "seen:" rows.
    for (const Endpoint &endpoint : endpoints) {
        bool tied = false;
        for (const QString &personID : endpoint.personIDs) {
            const auto found = index->m_byPerson.constFind(personID);
            if (found == index->m_byPerson.constEnd())
                continue;
            reaches[size_t(found->last())].add(endpoint.id, PeopleDirectory::normalizedAddress(endpoint.value));
            tied = true;
        }
        if (tied)
            continue;
        const auto entry = participants.find(endpoint.id);
        if (entry == participants.end() || entry->known || entry->seen)
            continue;
        const QString address = PeopleDirectory::normalizedAddress(endpoint.value);
        if (address.isEmpty() || mineAddresses.contains(address) || knownAddresses.contains(address))
            continue;
        entry->seen = true;
        index->m_byHandle[address].append(rows.size());
        Row row;
        row.isKnown = false;
        row.person.id = QStringLiteral("seen:") + endpoint.id;
        row.person.name = contactNames.value(endpoint.id);
        if (row.person.name.isEmpty())
            row.person.name = PeopleDirectory::formatted(endpoint);
        row.person.endpoints = {endpoint};
        RowReach reach;
        reach.add(endpoint.id, address);
        rows.append(std::move(row));
        reaches.push_back(std::move(reach));
    }

    // Each row's conversations, reached through its endpoints. `visitedBy` holds the last row that
    // counted each conversation id.
    std::vector<qsizetype> visitedBy(size_t(conversations.size()), -1);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        Row &row = rows[i];
        for (const QString &endpointID : std::as_const(reaches[size_t(i)].endpointIDs)) {
            index->m_byEndpoint[endpointID].append(i);
            const auto reached = participants.constFind(endpointID);
            if (reached == participants.constEnd())
                continue;
            for (const qsizetype position : reached->conversations) {
                const qsizetype first = firstWithID[size_t(position)];
                if (std::exchange(visitedBy[size_t(first)], i) == i)
                    continue;
                if (!row.isKnown)
                    index->m_seenByConversation[conversations.at(first).id].append(i);
                row.conversations.append(position);
            }
        }
    }

    return index;
}

PeopleIndex::OpenJobs PeopleIndex::openJobs(const QList<Loop> &loops) const
{
    OpenJobs linked(size_t(m_rows.size()));
    std::vector<qsizetype> lastLinked(size_t(m_rows.size()), -1);
    qsizetype position = 0;
    const auto link = [&](const QHash<QString, Rows> &index, const QString &key) {
        const auto reached = index.constFind(key);
        if (reached == index.constEnd())
            return;
        for (const qsizetype row : *reached) {
            // A job reached through several keys is listed once.
            if (std::exchange(lastLinked[size_t(row)], position) != position)
                linked[size_t(row)].append(position);
        }
    };
    const bool anySeen = !m_byHandle.isEmpty();
    // Jobs share handles: each handle as written is normalised once.
    QHash<QString, QString> handles;
    static const QList<LoopParty> noParties;
    for (; position < loops.size(); ++position) {
        const Loop &loop = loops.at(position);
        if (loop.status != Loop::Status::open)
            continue;
        if (loop.personID)
            link(m_byPerson, *loop.personID);
        if (!loop.contact.isEmpty())
            link(m_byContact, loop.contact);
        // The active parties, read in place rather than through a filtered copy.
        for (const LoopParty &party : loop.parties ? *loop.parties : noParties) {
            if (party.removed)
                continue;
            if (party.personID)
                link(m_byPerson, *party.personID);
            if (party.endpointID)
                link(m_byEndpoint, *party.endpointID);
        }
        if (!anySeen)
            continue;
        for (const QString &conversationID : loop.conversationIDs)
            link(m_seenByConversation, conversationID);
        if (!loop.handle.isEmpty()) {
            auto handle = handles.constFind(loop.handle);
            if (handle == handles.constEnd())
                handle = handles.insert(loop.handle, PeopleDirectory::normalizedAddress(loop.handle));
            if (!handle->isEmpty())
                link(m_byHandle, *handle);
        }
    }
    return linked;
}

} // namespace Corvick
