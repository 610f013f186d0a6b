// The people index: the directory's rows and the look-ups that link jobs to them.
#include "CorvickCore/People/PeopleIndex.hpp"

#include "CorvickCore/People/PeopleDirectory.hpp"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace Corvick {

namespace {

// Turns people, endpoints and conversations into a list of rows, with hash maps from person id,
// contact name, endpoint id, address and conversation id to row positions. A build reads
// conversations before endpoints, because an endpoint tied to nobody known gets a row only if a
// conversation names it, and links each row's conversations last. Known rows come first and later
// additions go at the end, so row positions stay fixed. Jobs look their own keys up in those maps,
// and PeopleOpenJobs keeps the links in both directions so that a changed job or a gained key
// relinks only the jobs concerned.
void appendNew(QStringList &list, const QString &value)
{
    if (!value.isEmpty() && !list.contains(value))
        list.append(value);
}

} // namespace

std::shared_ptr<PeopleIndex> PeopleIndex::of(const QList<Person> &people, const ProjectIndex &projects,
                                             const QList<Endpoint> &endpoints, const QList<Conversation> &conversations,
                                             const QMap<QString, QString> &contactNames, const QSet<QString> &mine)
{
    auto index = std::make_shared<PeopleIndex>();
    index->m_contactNames = contactNames;
    index->m_mine = mine;
    // Kept in normalised form because readEndpoints compares them with normalised endpoint values.
    for (const QString &address : mine)
        if (const QString normal = PeopleDirectory::normalizedAddress(address); !normal.isEmpty())
            index->m_mineAddresses.insert(normal);

    index->m_people = people;
    index->m_projectNames = projectNames(projects);
    index->keepPeopleLists(projects);
    const QHash<QString, QString> &projectNames = index->m_projectNames;

    // Must run before readEndpoints, which asks m_taking whether an endpoint takes part in a
    // conversation.
    index->readConversations(conversations, 0);

    QList<Row> &rows = index->m_rows;
    rows.reserve(people.size());
    index->m_reach.reserve(size_t(people.size()));
    for (const Person &person : people) {
        // Taken before the append, so it is the position this row is about to get.
        const qsizetype i = rows.size();
        Row row;
        row.person = person;
        for (const Relationship &relationship : person.relationships) {
            appendNew(row.roles, toWord(relationship.role));
            // A relationship to a project that is not in the index still gives its role, but no
            // business. Names are deduplicated apart from ids: two projects both called "Smith"
            // give two ids and one name, so the two lists cannot be paired by position.
            if (relationship.projectID && projectNames.contains(*relationship.projectID)) {
                appendNew(row.businessIDs, *relationship.projectID);
                appendNew(row.businessNames, projectNames.value(*relationship.projectID));
            }
        }
        index->m_byPerson[person.id].append(i);
        index->m_byContact[person.name].append(i);
        rows.append(std::move(row));
        // m_reach runs parallel to m_rows, and reach() indexes it by row, so the slot has to exist
        // before the first endpoint is added.
        index->m_reach.emplace_back();
        for (const Endpoint &endpoint : person.endpoints) {
            index->reach(i, endpoint.id);
            index->m_knownEndpoints.insert(endpoint.id);
            if (const QString address = PeopleDirectory::normalizedAddress(endpoint.value); !address.isEmpty())
                index->m_knownAddresses.insert(address);
        }
    }

    // Runs once all people are in, since it relies on the complete sets of known ids and
    // addresses. No touched set is needed because every row is linked just below, including the
    // seen rows this call appends to m_rows.
    index->readEndpoints(endpoints, 0, nullptr);
    for (qsizetype i = 0; i < rows.size(); ++i)
        index->linkConversations(i);
    return index;
}

bool PeopleIndex::readsSamePeople(const ProjectIndex &projects) const
{
    if (projects.projects.size() != m_peopleLists.size())
        return false;
    // Compares the lists' storage, not their persons, and goes by position: an equal list built
    // separately, or the same projects in another order, gives false.
    for (qsizetype i = 0; i < m_peopleLists.size(); ++i)
        if (!projects.projects.at(i).people.isSharedWith(m_peopleLists.at(i)))
            return false;
    return projectNames(projects) == m_projectNames;
}

// Holding these copies keeps the shared storage alive, and a project that edits its list then
// detaches to new storage. That is what lets readsSamePeople take sharing as proof of no change.
void PeopleIndex::keepPeopleLists(const ProjectIndex &projects)
{
    m_peopleLists.clear();
    m_peopleLists.reserve(projects.projects.size());
    for (const Project &project : projects.projects)
        m_peopleLists.append(project.people);
}

QHash<QString, QString> PeopleIndex::projectNames(const ProjectIndex &projects)
{
    QHash<QString, QString> names;
    // QHash::insert would replace an earlier entry, so the check is what makes the first project
    // with an id win.
    for (const Project &project : projects.projects)
        if (!names.contains(project.id))
            names.insert(project.id, project.name);
    return names;
}

void PeopleIndex::readConversations(const QList<Conversation> &conversations, qsizetype from)
{
    // Resizing keeps the entries of conversations read earlier, so the same code serves a full
    // build (from 0) and an append.
    m_firstWithID.resize(size_t(conversations.size()));
    // New conversations start at stamp 0, which marks them as not yet counted: the first linking
    // pass uses stamp 1.
    m_countedBy.resize(size_t(conversations.size()), 0);
    m_firstByID.reserve(conversations.size());
    m_conversationIDs.reserve(conversations.size());
    m_participants.reserve(conversations.size());
    // Every conversation stands for the first one with its id, so that a row counts an id once.
    for (qsizetype position = from; position < conversations.size(); ++position) {
        const Conversation &conversation = conversations.at(position);
        m_conversationIDs.append(conversation.id);
        m_participants.append(conversation.participantIDs);
        auto first = m_firstByID.constFind(conversation.id);
        if (first == m_firstByID.constEnd())
            first = m_firstByID.insert(conversation.id, position);
        // Conversation ids a, b, a give first positions 0, 1, 0.
        m_firstWithID[size_t(position)] = *first;
        for (const QString &participant : conversation.participantIDs)
            m_taking[participant].append(position);
    }
}

// An endpoint ends in one of four ways: it joins the known people it names, is passed over as
// already covered or without a usable address, is noted as idle, or becomes a seen row. m_taking
// must already hold the conversations that go with these endpoints.
void PeopleIndex::readEndpoints(const QList<Endpoint> &endpoints, qsizetype from, QSet<qsizetype> *touched)
{
    m_endpointsRead.reserve(endpoints.size());
    for (qsizetype position = from; position < endpoints.size(); ++position) {
        const Endpoint &endpoint = endpoints.at(position);
        // Endpoints passed over are recorded too, because changeTo compares the whole list and
        // append takes its length as the place to go on from.
        m_endpointsRead.append(endpoint);
        bool tied = false;
        for (const QString &personID : endpoint.personIDs) {
            const auto found = m_byPerson.constFind(personID);
            if (found == m_byPerson.constEnd())
                continue;
            // reach() stands first in the condition so that it runs even when touched is null;
            // swapping the two would lose the links in a full build.
            if (const qsizetype row = found->last(); reach(row, endpoint.id) && touched)
                touched->insert(row);
            tied = true;
        }
        // Seen rows are unique by endpoint id, not by address: two endpoints with different ids
        // and one address get a row each, both listed under that address in m_byHandle.
        if (tied || m_knownEndpoints.contains(endpoint.id) || m_seenEndpoints.contains(endpoint.id))
            continue;
        const QString address = PeopleDirectory::normalizedAddress(endpoint.value);
        if (address.isEmpty() || m_mineAddresses.contains(address) || m_knownAddresses.contains(address))
            continue;
        // Remembered so that append can refuse when a later conversation brings this endpoint in.
        if (!m_taking.contains(endpoint.id)) {
            m_idleEndpoints.insert(endpoint.id);
            continue;
        }
        m_seenEndpoints.insert(endpoint.id);
        const qsizetype i = m_rows.size();
        m_byHandle[address].append(i);
        gain(address);
        Row row;
        row.isKnown = false;
        row.person.id = QStringLiteral("seen:") + endpoint.id;
        row.person.name = m_contactNames.value(endpoint.id);
        if (row.person.name.isEmpty())
            row.person.name = PeopleDirectory::formatted(endpoint);
        row.person.endpoints = {endpoint};
        m_rows.append(std::move(row));
        m_reach.emplace_back();
        reach(i, endpoint.id);
        if (touched)
            touched->insert(i);
    }
}

// Keeps m_reach and m_byEndpoint as mirrors of each other, so change them only together. The
// result is true only when the link is new, which readEndpoints uses to decide whether a row needs
// linking again.
bool PeopleIndex::reach(qsizetype row, const QString &endpointID)
{
    QStringList &reached = m_reach[size_t(row)];
    if (reached.contains(endpointID))
        return false;
    reached.append(endpointID);
    m_byEndpoint[endpointID].append(row);
    gain(endpointID);
    return true;
}

void PeopleIndex::linkConversations(qsizetype i)
{
    Row &row = m_rows[i];
    row.conversations.clear();
    // A fresh stamp for each pass makes m_countedBy a visited set that never has to be cleared
    // between rows.
    const quint32 stamp = ++m_stamp;
    for (const QString &endpointID : std::as_const(m_reach[size_t(i)])) {
        const auto reached = m_taking.constFind(endpointID);
        if (reached == m_taking.constEnd())
            continue;
        for (const qsizetype position : *reached) {
            const qsizetype first = m_firstWithID[size_t(position)];
            // Marks the conversation id as counted and tests the old mark in one step. With ids a,
            // b, a and an endpoint in positions 0 and 2, position 2 maps to first position 0,
            // already stamped, and is skipped.
            if (std::exchange(m_countedBy[size_t(first)], stamp) == stamp)
                continue;
            if (!row.isKnown) {
                Rows &seen = m_seenByConversation[m_conversationIDs.at(first)];
                // Linking a row again clears its own conversations but not this map, so the row
                // may be listed here from an earlier pass.
                if (!seen.contains(i)) {
                    seen.append(i);
                    gain(m_conversationIDs.at(first));
                }
            }
            row.conversations.append(position);
        }
    }
}

PeopleIndex::Change PeopleIndex::changeTo(const QList<Endpoint> &endpoints,
                                          const QList<Conversation> &conversations) const
{
    // Also guards the comparisons below, which read as many entries from the new lists as the
    // index holds.
    if (endpoints.size() < m_endpointsRead.size() || conversations.size() < m_conversationIDs.size())
        return Change::other;
    if (!std::equal(m_endpointsRead.cbegin(), m_endpointsRead.cend(), endpoints.cbegin()))
        return Change::other;
    for (qsizetype i = 0; i < m_conversationIDs.size(); ++i) {
        const Conversation &conversation = conversations.at(i);
        if (conversation.id != m_conversationIDs.at(i) || conversation.participantIDs != m_participants.at(i))
            return Change::other;
    }
    return endpoints.size() == m_endpointsRead.size() && conversations.size() == m_conversationIDs.size()
               ? Change::none
               : Change::appended;
}

bool PeopleIndex::append(const QList<Endpoint> &endpoints, const QList<Conversation> &conversations,
                         QSet<QString> *gained)
{
    const qsizetype from = m_conversationIDs.size();
    // Checked before anything is modified, so that a refusal leaves the index intact. If idle e1
    // precedes e2, which has a row, a new conversation with e1 would in a full build put e1's row
    // before e2's, and appending cannot do that.
    for (qsizetype position = from; position < conversations.size(); ++position)
        for (const QString &participant : conversations.at(position).participantIDs)
            if (m_idleEndpoints.contains(participant))
                return false;
    m_gained = gained;
    // Clears the pointer on every way out, so the index does not keep pointing at the caller's
    // set.
    const auto collected = qScopeGuard([this] { m_gained = nullptr; });
    readConversations(conversations, from);
    QSet<qsizetype> touched;
    // Existing rows that reach a participant of a new conversation need linking again, even if no
    // endpoint was added; readEndpoints adds the rows that are new or reach more.
    for (qsizetype position = from; position < conversations.size(); ++position)
        for (const QString &participant : conversations.at(position).participantIDs)
            if (const auto rows = m_byEndpoint.constFind(participant); rows != m_byEndpoint.constEnd())
                for (const qsizetype row : *rows)
                    touched.insert(row);
    readEndpoints(endpoints, m_endpointsRead.size(), &touched);
    for (const qsizetype row : std::as_const(touched))
        linkConversations(row);
    return true;
}

PeopleIndex::Rows PeopleIndex::rowsOf(const Loop &loop, QHash<QString, QString> &handles) const
{
    Rows rows;
    if (loop.status != Loop::Status::open)
        return rows;
    const auto link = [&rows](const QHash<QString, Rows> &index, const QString &key) {
        const auto reached = index.constFind(key);
        if (reached == index.constEnd())
            return;
        // A job reached through several keys is listed once.
        for (const qsizetype row : *reached)
            if (!rows.contains(row))
                rows.append(row);
    };
    if (loop.personID)
        link(m_byPerson, *loop.personID);
    if (!loop.contact.isEmpty())
        link(m_byContact, loop.contact);
    // The active parties, read in place rather than through a filtered copy.
    static const QList<LoopParty> noParties;
    for (const LoopParty &party : loop.parties ? *loop.parties : noParties) {
        if (party.removed)
            continue;
        if (party.personID)
            link(m_byPerson, *party.personID);
        if (party.endpointID)
            link(m_byEndpoint, *party.endpointID);
    }
    // Every seen row has an entry in m_byHandle, so an empty map means there are no seen rows and
    // m_seenByConversation is empty too. That saves normalising the handle.
    if (m_byHandle.isEmpty())
        return rows;
    for (const QString &conversationID : loop.conversationIDs)
        link(m_seenByConversation, conversationID);
    if (!loop.handle.isEmpty())
        if (const QString &handle = normalizedHandle(loop.handle, handles); !handle.isEmpty())
            link(m_byHandle, handle);
    return rows;
}

// The reference points into `handles`, so use it before another call inserts and may move the
// entries. Handles that normalise to nothing are cached as well.
const QString &PeopleIndex::normalizedHandle(const QString &handle, QHash<QString, QString> &handles)
{
    auto found = handles.constFind(handle);
    if (found == handles.constEnd())
        found = handles.insert(handle, PeopleDirectory::normalizedAddress(handle));
    return *found;
}

PeopleIndex::OpenJobs PeopleIndex::openJobs(const QList<Loop> &loops, std::vector<Rows> *rowsOfJobs) const
{
    OpenJobs linked(size_t(m_rows.size()));
    if (rowsOfJobs)
        rowsOfJobs->assign(size_t(loops.size()), Rows());
    // Jobs share handles: each handle as written is normalised once.
    QHash<QString, QString> handles;
    for (qsizetype position = 0; position < loops.size(); ++position) {
        const Rows rows = rowsOf(loops.at(position), handles);
        // Jobs are visited in order and rowsOf gives a row once, so each list comes out ascending
        // without duplicates. The binary searches in relink depend on that.
        for (const qsizetype row : rows)
            linked[size_t(row)].append(position);
        if (rowsOfJobs)
            (*rowsOfJobs)[size_t(position)] = rows;
    }
    return linked;
}

PeopleOpenJobs PeopleOpenJobs::of(std::shared_ptr<const PeopleIndex> index, const QList<Loop> &loops)
{
    PeopleOpenJobs made;
    // Uses `index` before the next line moves it away.
    made.jobs = index->openJobs(loops, &made.rowsOfJobs);
    made.index = std::move(index);
    QHash<QString, QString> handles;
    for (qsizetype position = 0; position < loops.size(); ++position)
        PeopleIndex::forEachKey(loops.at(position), handles, [&made, position](const QString &key) {
            QList<qsizetype> &named = made.jobsByKey[key];
            // One job can give the same key twice, for instance through two parties with one
            // endpoint. Positions arrive in ascending order, so looking at the last entry is
            // enough.
            if (named.isEmpty() || named.last() != position)
                named.append(position);
        });
    return made;
}

void PeopleOpenJobs::relink(const QList<Loop> &loops, qsizetype position)
{
    // Makes room for an appended job, and must come before `was` is bound, since resizing can move
    // the elements.
    if (rowsOfJobs.size() < size_t(loops.size()))
        rowsOfJobs.resize(size_t(loops.size()));
    PeopleIndex::Rows &was = rowsOfJobs[size_t(position)];
    QHash<QString, QString> handles;
    // A job that is no longer open gets no rows here, so the first loop below removes it from all
    // the rows it had.
    const PeopleIndex::Rows now = index->rowsOf(loops.at(position), handles);
    // Each row's jobs stay in store order.
    for (const qsizetype row : std::as_const(was)) {
        if (now.contains(row))
            continue;
        QList<qsizetype> &list = jobs[size_t(row)];
        const auto at = std::lower_bound(list.begin(), list.end(), position);
        if (at != list.end() && *at == position)
            list.erase(at);
    }
    for (const qsizetype row : now) {
        if (was.contains(row))
            continue;
        QList<qsizetype> &list = jobs[size_t(row)];
        // Position 7 going into 2, 5, 9 lands before 9, giving 2, 5, 7, 9.
        const auto at = std::lower_bound(list.begin(), list.end(), position);
        if (at == list.end() || *at != position)
            list.insert(at, position);
    }
    was = now;
    PeopleIndex::forEachKey(loops.at(position), handles, [this, position](const QString &key) {
        // Looked up first: the keys of a job linked again are mostly there already.
        if (const auto named = std::as_const(jobsByKey).find(key);
            named != jobsByKey.cend() && std::binary_search(named->cbegin(), named->cend(), position))
            return;
        QList<qsizetype> &named = jobsByKey[key];
        named.insert(std::lower_bound(named.begin(), named.end(), position), position);
    });
}

void PeopleOpenJobs::follow(std::shared_ptr<const PeopleIndex> grown, const QSet<QString> &gained,
                            const QList<Loop> &loops)
{
    // Set before any relink, which looks rows up through this index. Existing entries of `jobs`
    // stay valid because append only adds rows at the end.
    index = std::move(grown);
    jobs.resize(size_t(index->rows().size()));
    std::vector<qsizetype> named;
    for (const QString &key : gained)
        if (const auto found = jobsByKey.constFind(key); found != jobsByKey.cend())
            named.insert(named.end(), found->cbegin(), found->cend());
    // A job that names several gained keys appears several times; sorting and dropping repeats
    // links it once. Working from this copy also matters because relink may change jobsByKey.
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    for (const qsizetype position : named)
        if (position < loops.size())
            relink(loops, position);
}

} // namespace Corvick
