// Rows of the People directory worked out in one pass over endpoints, conversations and jobs.
#include "CorvickCore/People/PeopleDirectory.hpp"

#include "CorvickCore/Presenters/Display.hpp"
#include "CorvickCore/Presenters/PeoplePresentation.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QCollator>
#include <QLocale>
#include <QVarLengthArray>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

namespace Corvick {

namespace {

const QString separator = QStringLiteral(" · ");

void addOnce(QStringList &list, const QString &value)
{
    if (!value.isEmpty() && !list.contains(value))
        list.append(value);
}

// What the rows of one person reach: their endpoint ids and normalised addresses, each once, in
// the order the endpoints came. A person has a handful, so lists serve better than hash sets.
struct Reach
{
    QStringList endpointIDs;
    QStringList addresses;

    void add(const Endpoint &endpoint)
    {
        if (!endpointIDs.contains(endpoint.id))
            endpointIDs.append(endpoint.id);
        addOnce(addresses, PeopleDirectory::normalizedAddress(endpoint.value));
    }
};

// A key of the open-job indexes: a view of text that outlives the index, with its hash taken once.
// The index probes compare hashes before text, so a job key that no row has costs one hash and
// almost never a text comparison.
struct Key
{
    QStringView text;
    size_t hash = 0;

    explicit Key(QStringView view)
        : text(view)
        , hash(qHash(view, QHashSeed::globalSeed()))
    {
    }
    friend bool operator==(const Key &a, const Key &b) { return a.hash == b.hash && a.text == b.text; }
};

size_t qHash(const Key &key, size_t = 0) noexcept
{
    return key.hash;
}

// The open jobs each row points at. The rows' few keys are indexed and the jobs walked once in
// store order, each looking up its own keys: a job lands in a row's list at most once and in
// store order, and no job key that no row has is ever stored. The keys are views of the rows' and
// jobs' text, which must outlive the links.
class OpenJobLinks
{
public:
    OpenJobLinks(const QList<PersonRow> &rows, const QList<Reach> &reaches)
    {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const PersonRow &row = rows.at(i);
            const Reach &reach = reaches.at(i);
            // Every row: a party at one of its endpoints.
            for (const QString &endpointID : reach.endpointIDs)
                m_byEndpoint[Key(endpointID)].append(i);
            if (row.isKnown) {
                // A known person: the job's person or a party's person, or the job's contact name.
                m_byPerson[Key(row.person.id)].append(i);
                m_byContact[Key(row.person.name)].append(i);
            } else {
                // A seen address: one of its conversations, or the job's handle at its address.
                for (const QString &conversationID : row.conversationIDs)
                    m_byConversation[Key(conversationID)].append(i);
                for (const QString &address : reach.addresses)
                    m_byHandle[Key(address)].append(i);
            }
        }
    }

    // Row by row, the positions of the open jobs that point at it, in store order.
    [[nodiscard]] std::vector<QList<qsizetype>> linked(const QList<Loop> &loops, qsizetype rowCount) const
    {
        std::vector<QList<qsizetype>> jobs(static_cast<size_t>(rowCount));
        const auto link = [&jobs](const Rows *rows, qsizetype position) {
            if (!rows)
                return;
            for (const qsizetype row : *rows) {
                // A job reached through several keys is listed once.
                QList<qsizetype> &list = jobs[size_t(row)];
                if (list.isEmpty() || list.last() != position)
                    list.append(position);
            }
        };
        const auto find = [](const Index &index, QStringView key) -> const Rows * {
            const auto hit = index.constFind(Key(key));
            return hit == index.constEnd() ? nullptr : &*hit;
        };
        // Jobs share handles: each handle as written is normalised and looked up once.
        QHash<Key, const Rows *> byRawHandle;
        static const QList<LoopParty> noParties;
        for (qsizetype position = 0; position < loops.size(); ++position) {
            const Loop &loop = loops.at(position);
            if (loop.status != Loop::Status::open)
                continue;
            if (loop.personID)
                link(find(m_byPerson, *loop.personID), position);
            if (!loop.contact.isEmpty())
                link(find(m_byContact, loop.contact), position);
            // The active parties, read in place rather than through a filtered copy.
            for (const LoopParty &party : loop.parties ? *loop.parties : noParties) {
                if (party.removed)
                    continue;
                if (party.personID)
                    link(find(m_byPerson, *party.personID), position);
                if (party.endpointID)
                    link(find(m_byEndpoint, *party.endpointID), position);
            }
            if (!m_byConversation.isEmpty())
                for (const QString &conversationID : loop.conversationIDs)
                    link(find(m_byConversation, conversationID), position);
            if (!m_byHandle.isEmpty() && !loop.handle.isEmpty()) {
                const Key raw(loop.handle);
                auto cached = byRawHandle.constFind(raw);
                if (cached == byRawHandle.constEnd()) {
                    const QString handle = PeopleDirectory::normalizedAddress(loop.handle);
                    cached = byRawHandle.insert(raw, handle.isEmpty() ? nullptr : find(m_byHandle, handle));
                }
                link(*cached, position);
            }
        }
        return jobs;
    }

private:
    // Most keys belong to one row: those lists stay out of the heap.
    using Rows = QVarLengthArray<qsizetype, 2>;
    using Index = QHash<Key, Rows>;
    Index m_byPerson;
    Index m_byContact;
    Index m_byEndpoint;
    Index m_byConversation;
    Index m_byHandle;
};

QCollator nameCollator()
{
    QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

QList<Loop> OpenJobList::toList() const
{
    QList<Loop> list;
    list.reserve(size());
    for (const Loop &loop : *this)
        list.append(loop);
    return list;
}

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
        for (const QString &endpointID : std::as_const(reach.endpointIDs))
            knownEndpointIDs.insert(endpointID);
        for (const QString &address : std::as_const(reach.addresses))
            knownAddresses.insert(address);
        rows.append(std::move(row));
        reaches.append(std::move(reach));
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
        rows.append(std::move(row));
        reaches.append(std::move(reach));
    }

    for (qsizetype i = 0; i < rows.size(); ++i) {
        PersonRow &row = rows[i];
        const Reach &reach = reaches[i];
        QSet<QString> conversations;
        for (const QString &endpointID : reach.endpointIDs) {
            const auto taking = byEndpoint.constFind(endpointID);
            if (taking == byEndpoint.constEnd())
                continue;
            for (const Conversation *conversation : *taking) {
                if (conversations.contains(conversation->id))
                    continue;
                conversations.insert(conversation->id);
                row.conversationIDs.append(conversation->id);
                addOnce(row.channels, channelName(*conversation, input.quoLineNames));
                const QDateTime *at = nullptr;
                if (const auto latest = input.latest.constFind(conversation->id); latest != input.latest.constEnd())
                    at = &latest->at;
                else if (conversation->lastActivityAt)
                    at = &*conversation->lastActivityAt;
                if (at && (!row.lastContact || *at > *row.lastContact))
                    row.lastContact = *at;
            }
        }
        // In identifier order, so the list does not depend on the order sets iterate in.
        std::sort(row.conversationIDs.begin(), row.conversationIDs.end());
    }

    std::vector<QList<qsizetype>> linked = OpenJobLinks(rows, reaches).linked(input.loops, rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (!linked[size_t(i)].isEmpty())
            rows[i].openJobs = OpenJobList(input.loops, std::move(linked[size_t(i)]));

    // The rows' positions are sorted on keys taken once per row, then the rows moved into that
    // order: the same stable order as sorting the rows themselves, without moving whole rows or
    // copying dates at every comparison. A date sorts by its instant; an invalid one before all.
    std::vector<qint64> at;
    at.reserve(size_t(rows.size()));
    for (const PersonRow &row : std::as_const(rows)) {
        const QDateTime when = row.lastContactSort();
        at.push_back(when.isValid() ? when.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
    }
    std::vector<qsizetype> order(size_t(rows.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    const QCollator collator = nameCollator();
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const bool aOpen = !rows.at(a).openJobs.isEmpty();
        const bool bOpen = !rows.at(b).openJobs.isEmpty();
        if (aOpen != bOpen)
            return aOpen;
        if (at[size_t(a)] != at[size_t(b)])
            return at[size_t(a)] > at[size_t(b)];
        return collator.compare(rows.at(a).person.name, rows.at(b).person.name) < 0;
    });
    QList<PersonRow> sorted;
    sorted.reserve(rows.size());
    for (const qsizetype i : order)
        sorted.append(std::move(rows[i]));
    return sorted;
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
