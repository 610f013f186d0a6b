// Rows of the People directory worked out in one pass over endpoints, conversations and jobs.
#include "CorvickCore/People/PeopleDirectory.hpp"

#include "CorvickCore/Presenters/Display.hpp"
#include "CorvickCore/Presenters/PeoplePresentation.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <vector>

namespace Corvick {

namespace {

const QString separator = QStringLiteral(" · ");

void addOnce(QStringList &list, const QString &value)
{
    if (!value.isEmpty() && !list.contains(value))
        list.append(value);
}

// What the rows of one person reach: their endpoint ids and normalised addresses.
struct Reach
{
    QSet<QString> endpointIDs;
    QSet<QString> addresses;

    void add(const Endpoint &endpoint)
    {
        endpointIDs.insert(endpoint.id);
        const QString address = PeopleDirectory::normalizedAddress(endpoint.value);
        if (!address.isEmpty())
            addresses.insert(address);
    }
};

// The open jobs, in store order, by every key a row can link them through, so that each row looks
// up its own few jobs instead of testing every job.
class OpenJobs
{
public:
    explicit OpenJobs(const QList<Loop> &loops)
    {
        for (const Loop &loop : loops) {
            if (loop.status != Loop::Status::open)
                continue;
            const qsizetype at = m_jobs.size();
            m_jobs.append(&loop);
            if (loop.personID)
                m_byPerson[*loop.personID].append(at);
            if (!loop.contact.isEmpty())
                m_byContact[loop.contact].append(at);
            for (const LoopParty &party : loop.activeParties()) {
                if (party.personID)
                    m_byPerson[*party.personID].append(at);
                if (party.endpointID)
                    m_byEndpoint[*party.endpointID].append(at);
            }
            for (const QString &conversationID : loop.conversationIDs)
                m_byConversation[conversationID].append(at);
            const QString handle = PeopleDirectory::normalizedAddress(loop.handle);
            if (!handle.isEmpty())
                m_byHandle[handle].append(at);
        }
    }

    // A known person's jobs: theirs by person id or contact name, or through a party at one of
    // their endpoints. A seen address's: through a party at the endpoint, one of its
    // conversations, or the job's handle at its address.
    [[nodiscard]] QList<Loop> linkedTo(const PersonRow &row, const Reach &reach) const
    {
        std::vector<qsizetype> found;
        const auto take = [&found](const Positions &index, const QString &key) {
            const auto hit = index.constFind(key);
            if (hit != index.constEnd())
                found.insert(found.end(), hit->cbegin(), hit->cend());
        };
        for (const QString &endpointID : reach.endpointIDs)
            take(m_byEndpoint, endpointID);
        if (row.isKnown) {
            take(m_byPerson, row.person.id);
            take(m_byContact, row.person.name);
        } else {
            for (const QString &conversationID : row.conversationIDs)
                take(m_byConversation, conversationID);
            for (const QString &address : reach.addresses)
                take(m_byHandle, address);
        }
        // A job reached through several keys is listed once, in store order.
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        QList<Loop> jobs;
        jobs.reserve(qsizetype(found.size()));
        for (const qsizetype at : found)
            jobs.append(*m_jobs.at(at));
        return jobs;
    }

private:
    using Positions = QHash<QString, QList<qsizetype>>;
    QList<const Loop *> m_jobs;
    Positions m_byPerson;
    Positions m_byContact;
    Positions m_byEndpoint;
    Positions m_byConversation;
    Positions m_byHandle;
};

QCollator nameCollator()
{
    QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

QString PersonRow::roleLine() const
{
    return (roles + businessNames).join(separator);
}

QString PersonRow::channelLine() const
{
    return channels.join(separator);
}

QDateTime PersonRow::lastContactSort() const
{
    static const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return lastContact.value_or(distantPast);
}

std::optional<QString> PersonRow::topJobTitle() const
{
    if (openJobs.isEmpty())
        return std::nullopt;
    return openJobs.first().title;
}

namespace PeopleDirectory {

QString normalizedAddress(const QString &address)
{
    if (address.contains(QLatin1Char('@')))
        return address.trimmed().toLower();
    if (const std::optional<QString> key = phoneKey(address))
        return *key;
    return address.trimmed().toLower();
}

QString formatted(const Endpoint &endpoint)
{
    if (endpoint.kind == Endpoint::Kind::phone)
        return Display::address(endpoint.value);
    return endpoint.value;
}

QString channelName(const Conversation &conversation, const QMap<QString, QString> &quoLineNames)
{
    switch (conversation.channel) {
    case Source::imessage:
        return QStringLiteral("iMessage");
    case Source::quo:
        return quoLineNames.value(conversation.account, QStringLiteral("Quo"));
    case Source::calendar:
        return QStringLiteral("Calendar");
    case Source::mail:
        return QStringLiteral("Email");
    case Source::slack:
        return QStringLiteral("Slack");
    case Source::basecamp:
        return QStringLiteral("Basecamp");
    }
    return toWord(conversation.channel);
}

Input input(const Store &store, const QMap<QString, QString> &contactNames, const QSet<QString> &mine)
{
    Input result;
    result.projects = store.projects();
    result.people = PeoplePresentation::merged(result.projects.projects);
    result.endpoints = store.endpoints();
    result.conversations = store.conversations();
    result.loops = store.loops();
    result.contactNames = contactNames;
    result.mine = mine;
    const MessageIndex &index = store.messageIndex();
    result.latest.reserve(result.conversations.size());
    for (const Conversation &conversation : result.conversations) {
        if (std::optional<LedgerMessage> message = index.latest(conversation.id))
            result.latest.insert(conversation.id, *message);
        if (std::optional<LedgerMessage> message = index.latest(conversation.id, LedgerMessage::Direction::inbound))
            result.latestInbound.insert(conversation.id, *message);
    }
    return result;
}

QList<PersonRow> build(const Input &input)
{
    QSet<QString> mine;
    for (const QString &address : input.mine) {
        const QString normal = normalizedAddress(address);
        if (!normal.isEmpty())
            mine.insert(normal);
    }

    QHash<QString, QString> projectNames;
    for (const Project &project : input.projects.projects)
        if (!projectNames.contains(project.id))
            projectNames.insert(project.id, project.name);

    // Conversations by participant endpoint id.
    QHash<QString, QList<const Conversation *>> byEndpoint;
    for (const Conversation &conversation : input.conversations)
        for (const QString &participant : conversation.participantIDs)
            byEndpoint[participant].append(&conversation);

    QList<PersonRow> rows;
    QList<Reach> reaches;
    QHash<QString, qsizetype> knownByID;
    QSet<QString> knownEndpointIDs;
    QSet<QString> knownAddresses;

    for (const Person &person : input.people) {
        PersonRow row;
        row.person = person;
        Reach reach;
        for (const Endpoint &endpoint : person.endpoints)
            reach.add(endpoint);
        for (const Relationship &relationship : person.relationships) {
            addOnce(row.roles, toWord(relationship.role));
            if (relationship.projectID && projectNames.contains(*relationship.projectID)) {
                addOnce(row.businessIDs, *relationship.projectID);
                addOnce(row.businessNames, projectNames.value(*relationship.projectID));
            }
        }
        knownByID.insert(person.id, rows.size());
        knownEndpointIDs.unite(reach.endpointIDs);
        knownAddresses.unite(reach.addresses);
        rows.append(row);
        reaches.append(reach);
    }

    // Store endpoints tied to a known person join that person's reach; the others that take part
    // in conversations become "seen:" rows.
    QSet<QString> seenIDs;
    for (const Endpoint &endpoint : input.endpoints) {
        bool tied = false;
        for (const QString &personID : endpoint.personIDs) {
            const auto found = knownByID.constFind(personID);
            if (found == knownByID.constEnd())
                continue;
            reaches[*found].add(endpoint);
            tied = true;
        }
        if (tied || knownEndpointIDs.contains(endpoint.id) || !byEndpoint.contains(endpoint.id))
            continue;
        const QString address = normalizedAddress(endpoint.value);
        if (address.isEmpty() || mine.contains(address) || knownAddresses.contains(address))
            continue;
        if (seenIDs.contains(endpoint.id))
            continue;
        seenIDs.insert(endpoint.id);
        PersonRow row;
        row.isKnown = false;
        row.person.id = QStringLiteral("seen:") + endpoint.id;
        row.person.name = input.contactNames.value(endpoint.id);
        if (row.person.name.isEmpty())
            row.person.name = formatted(endpoint);
        row.person.endpoints = {endpoint};
        Reach reach;
        reach.add(endpoint);
        rows.append(row);
        reaches.append(reach);
    }

    const OpenJobs openJobs(input.loops);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        PersonRow &row = rows[i];
        const Reach &reach = reaches[i];
        QSet<QString> conversations;
        for (const QString &endpointID : reach.endpointIDs) {
            for (const Conversation *conversation : byEndpoint.value(endpointID)) {
                if (conversations.contains(conversation->id))
                    continue;
                conversations.insert(conversation->id);
                row.conversationIDs.append(conversation->id);
                addOnce(row.channels, channelName(*conversation, input.quoLineNames));
                std::optional<QDateTime> at;
                if (const auto latest = input.latest.constFind(conversation->id); latest != input.latest.constEnd())
                    at = latest->at;
                else
                    at = conversation->lastActivityAt;
                if (at && (!row.lastContact || *at > *row.lastContact))
                    row.lastContact = at;
            }
        }
        // In identifier order, so the list does not depend on the order sets iterate in.
        std::sort(row.conversationIDs.begin(), row.conversationIDs.end());
        row.openJobs = openJobs.linkedTo(row, reach);
    }

    const QCollator collator = nameCollator();
    std::stable_sort(rows.begin(), rows.end(), [&collator](const PersonRow &a, const PersonRow &b) {
        const bool aOpen = !a.openJobs.isEmpty();
        const bool bOpen = !b.openJobs.isEmpty();
        if (aOpen != bOpen)
            return aOpen;
        const QDateTime aAt = a.lastContactSort();
        const QDateTime bAt = b.lastContactSort();
        if (aAt != bAt)
            return aAt > bAt;
        return collator.compare(a.person.name, b.person.name) < 0;
    });
    return rows;
}

std::optional<PersonRow> row(const QString &id, const QList<PersonRow> &rows)
{
    QString endpointID = id;
    if (endpointID.startsWith(QStringLiteral("seen:")))
        endpointID = endpointID.mid(5);
    QString bare = endpointID;
    for (const QLatin1String prefix : {QLatin1String("phone:"), QLatin1String("email:"), QLatin1String("handle:")})
        if (bare.startsWith(prefix))
            bare = bare.mid(prefix.size());
    const QString address = normalizedAddress(bare);
    for (const PersonRow &candidate : rows) {
        if (candidate.person.id == id)
            return candidate;
        for (const Endpoint &endpoint : candidate.person.endpoints) {
            if (endpoint.id == endpointID)
                return candidate;
            if (!address.isEmpty() && normalizedAddress(endpoint.value) == address)
                return candidate;
        }
    }
    return std::nullopt;
}

} // namespace PeopleDirectory
} // namespace Corvick
