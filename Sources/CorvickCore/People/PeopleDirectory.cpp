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
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace Corvick {

namespace {

const QString separator = QStringLiteral(" · ");

// Lists of one text, which every row holding just that text shares: most rows have one channel,
// one role and one business, and each such list is then made once per build.
class SingleLists
{
public:
    void addOnce(QStringList &list, const QString &value)
    {
        if (value.isEmpty() || list.contains(value))
            return;
        if (!list.isEmpty()) {
            list.append(value);
            return;
        }
        auto single = m_lists.constFind(value);
        if (single == m_lists.cend())
            single = m_lists.insert(value, QStringList{value});
        list = *single;
    }

private:
    QHash<QString, QStringList> m_lists;
};

// Copies of the build's key texts packed together. An index probe compares its text with the
// key that has the same hash, and a packed copy is far more likely to be in cache than the text
// where the input holds it, apart on the heap. Views into the copies live as long as the arena.
class TextArena
{
public:
    QStringView keep(QStringView text)
    {
        if (text.isEmpty())
            return {};
        if (text.size() > m_left) {
            const qsizetype size = std::max(text.size(), blockSize);
            m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(size_t(size)));
            m_next = m_blocks.back().get();
            m_left = size;
        }
        char16_t *const start = m_next;
        std::copy_n(text.utf16(), text.size(), start);
        m_next += text.size();
        m_left -= text.size();
        return {start, text.size()};
    }

private:
    static constexpr qsizetype blockSize = 16384;
    std::vector<std::unique_ptr<char16_t[]>> m_blocks;
    char16_t *m_next = nullptr;
    qsizetype m_left = 0;
};

// A key of the build's indexes: a view of text that outlives the index, with its hash taken once.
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
    Key(QStringView view, size_t viewHash)
        : text(view)
        , hash(viewHash)
    {
    }
    friend bool operator==(const Key &a, const Key &b) { return a.hash == b.hash && a.text == b.text; }
};

size_t qHash(const Key &key, size_t = 0) noexcept
{
    return key.hash;
}

// Most keys belong to one row: those lists stay out of the heap.
using Rows = QVarLengthArray<qsizetype, 2>;
using Index = QHash<Key, Rows>;

// The value of `key`, added with its text kept in `arena` when missing.
template <typename Value> Value &entryOf(QHash<Key, Value> &index, const Key &key, TextArena &arena)
{
    auto found = index.find(key);
    if (found == index.end())
        found = index.emplace(Key(arena.keep(key.text), key.hash), Value());
    return *found;
}

// What the rows of one person reach: their endpoint ids and normalised addresses, each once, in
// the order the endpoints came. The views point into the input and into the build's own list of
// normalised addresses. A person has a handful, so arrays serve better than hash sets.
struct Reach
{
    QVarLengthArray<QStringView, 1> endpointIDs;
    QVarLengthArray<QStringView, 1> addresses;

    void add(QStringView endpointID, QStringView address)
    {
        if (!endpointIDs.contains(endpointID))
            endpointIDs.append(endpointID);
        if (!address.isEmpty() && !addresses.contains(address))
            addresses.append(address);
    }
};

// One endpoint id as the build sees it.
struct EndpointEntry
{
    // Positions of the conversations it takes part in, in store order.
    QVarLengthArray<qsizetype, 1> conversations;
    // The rows that reach it.
    Rows rows;
    // One of a known person's own endpoints.
    bool known = false;
    // It has its "seen:" row.
    bool seen = false;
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
    // The message index keeps every conversation's latest messages: shared, not looked up again.
    result.latest = store.messageIndex().latestMessages();
    result.latestInbound = store.messageIndex().latestInboundMessages();
    return result;
}

QList<PersonRow> build(const Input &input)
{
    // Holds the texts of the indexes' keys and of the normalised addresses: made first, so that it
    // outlives every view into it.
    TextArena arena;
    SingleLists singles;
    QSet<Key> mine;
    for (const QString &address : input.mine) {
        const QString normal = normalizedAddress(address);
        if (!normal.isEmpty())
            mine.insert(Key(arena.keep(normal)));
    }

    QHash<QString, QString> projectNames;
    for (const Project &project : input.projects.projects)
        if (!projectNames.contains(project.id))
            projectNames.insert(project.id, project.name);

    // Every conversation stands for the first one with its id, so that a row counts an id once.
    const QList<Conversation> &conversations = input.conversations;
    QHash<Key, qsizetype> conversationByID;
    conversationByID.reserve(conversations.size());
    std::vector<qsizetype> firstWithID(size_t(conversations.size()));
    QHash<Key, EndpointEntry> endpointIndex;
    endpointIndex.reserve(input.endpoints.size());
    for (qsizetype position = 0; position < conversations.size(); ++position) {
        const Conversation &conversation = conversations.at(position);
        const Key id(conversation.id);
        auto first = conversationByID.constFind(id);
        if (first == conversationByID.constEnd())
            first = conversationByID.insert(Key(arena.keep(id.text), id.hash), position);
        firstWithID[size_t(position)] = *first;
        for (const QString &participant : conversation.participantIDs)
            entryOf(endpointIndex, Key(participant), arena).conversations.append(position);
    }

    const qsizetype most = input.people.size() + input.endpoints.size();
    QList<PersonRow> rows;
    rows.reserve(most);
    std::vector<Reach> reaches;
    reaches.reserve(size_t(most));
    // The store endpoints' normalised addresses, each worked out when first needed.
    std::vector<std::optional<QStringView>> endpointAddresses(size_t(input.endpoints.size()));
    const auto endpointAddress = [&](qsizetype position) -> QStringView {
        std::optional<QStringView> &address = endpointAddresses[size_t(position)];
        if (!address)
            address = arena.keep(normalizedAddress(input.endpoints.at(position).value));
        return *address;
    };
    Index byPerson;
    Index byContact;
    QSet<Key> knownAddresses;

    for (const Person &person : input.people) {
        const qsizetype i = rows.size();
        PersonRow row;
        row.person = person;
        Reach reach;
        for (const Endpoint &endpoint : person.endpoints) {
            reach.add(endpoint.id, arena.keep(normalizedAddress(endpoint.value)));
        }
        for (const Relationship &relationship : person.relationships) {
            singles.addOnce(row.roles, toWord(relationship.role));
            if (relationship.projectID && projectNames.contains(*relationship.projectID)) {
                singles.addOnce(row.businessIDs, *relationship.projectID);
                singles.addOnce(row.businessNames, projectNames.value(*relationship.projectID));
            }
        }
        // A job points at a known person by their id or by the contact name.
        entryOf(byPerson, Key(person.id), arena).append(i);
        entryOf(byContact, Key(person.name), arena).append(i);
        for (const QStringView endpointID : reach.endpointIDs)
            if (const auto entry = endpointIndex.find(Key(endpointID)); entry != endpointIndex.end())
                entry->known = true;
        for (const QStringView address : reach.addresses)
            knownAddresses.insert(Key(address));
        rows.append(std::move(row));
        reaches.push_back(std::move(reach));
    }

    // Store endpoints tied to a known person join that person's reach (the last with the id); the
    // others that take part in conversations become "seen:" rows.
    Index byHandle;
    for (qsizetype position = 0; position < input.endpoints.size(); ++position) {
        const Endpoint &endpoint = input.endpoints.at(position);
        bool tied = false;
        for (const QString &personID : endpoint.personIDs) {
            const auto found = byPerson.constFind(Key(personID));
            if (found == byPerson.constEnd())
                continue;
            reaches[size_t(found->last())].add(endpoint.id, endpointAddress(position));
            tied = true;
        }
        if (tied)
            continue;
        const auto entry = endpointIndex.find(Key(endpoint.id));
        if (entry == endpointIndex.end() || entry->known || entry->seen)
            continue;
        const QStringView address = endpointAddress(position);
        const Key addressKey(address);
        if (address.isEmpty() || mine.contains(addressKey) || knownAddresses.contains(addressKey))
            continue;
        entry->seen = true;
        // A job points at a seen address by its handle there (or by one of its conversations).
        byHandle[addressKey].append(rows.size());
        PersonRow row;
        row.isKnown = false;
        row.person.id = QStringLiteral("seen:") + endpoint.id;
        row.person.name = input.contactNames.value(endpoint.id);
        if (row.person.name.isEmpty())
            row.person.name = formatted(endpoint);
        row.person.endpoints = {endpoint};
        Reach reach;
        reach.add(endpoint.id, address);
        rows.append(std::move(row));
        reaches.push_back(std::move(reach));
    }

    // Each row's conversations, reached through its endpoints; a job points at a seen address by
    // one of them. `visitedBy` holds the last row that counted each conversation id.
    std::vector<qsizetype> visitedBy(size_t(conversations.size()), -1);
    std::vector<Rows> seenByConversation(size_t(conversations.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        PersonRow &row = rows[i];
        for (const QStringView endpointID : reaches[size_t(i)].endpointIDs) {
            // Every row: a job's party at one of its endpoints.
            EndpointEntry &reached = entryOf(endpointIndex, Key(endpointID), arena);
            reached.rows.append(i);
            for (const qsizetype position : std::as_const(reached.conversations)) {
                const qsizetype first = firstWithID[size_t(position)];
                if (visitedBy[size_t(first)] == i)
                    continue;
                visitedBy[size_t(first)] = i;
                if (!row.isKnown)
                    seenByConversation[size_t(first)].append(i);
                const Conversation &conversation = conversations.at(position);
                row.conversationIDs.append(conversation.id);
                singles.addOnce(row.channels, channelName(conversation, input.quoLineNames));
                const QDateTime *at = nullptr;
                if (const auto latest = input.latest.constFind(conversation.id); latest != input.latest.constEnd())
                    at = &latest->at;
                else if (conversation.lastActivityAt)
                    at = &*conversation.lastActivityAt;
                if (at && (!row.lastContact || *at > *row.lastContact))
                    row.lastContact = *at;
            }
        }
        // In identifier order, so the list does not depend on the order sets iterate in.
        std::sort(row.conversationIDs.begin(), row.conversationIDs.end());
    }

    // The open jobs, walked once in store order, each looking up its own keys: a job lands in a
    // row's list at most once and in store order. The links are gathered first, so that each
    // row's list is made once at its full size.
    std::vector<std::pair<qsizetype, qsizetype>> links; // row, job position
    links.reserve(size_t(input.loops.size()));
    std::vector<qsizetype> lastLinked(size_t(rows.size()), -1);
    const auto link = [&links, &lastLinked](const Rows *reached, qsizetype position) {
        if (!reached)
            return;
        for (const qsizetype row : *reached) {
            // A job reached through several keys is listed once.
            if (std::exchange(lastLinked[size_t(row)], position) != position)
                links.emplace_back(row, position);
        }
    };
    const auto find = [](const Index &index, QStringView key) -> const Rows * {
        const auto hit = index.constFind(Key(key));
        return hit == index.constEnd() ? nullptr : &*hit;
    };
    const bool anySeen = !byHandle.isEmpty();
    // Jobs share handles: each handle as written is normalised and looked up once.
    QHash<Key, const Rows *> byRawHandle;
    static const QList<LoopParty> noParties;
    const qsizetype jobCount = input.loops.size();
    for (qsizetype position = 0; position < jobCount; ++position) {
        const Loop &loop = input.loops.at(position);
        if (loop.status != Loop::Status::open)
            continue;
        if (loop.personID)
            link(find(byPerson, *loop.personID), position);
        if (!loop.contact.isEmpty())
            link(find(byContact, loop.contact), position);
        // The active parties, read in place rather than through a filtered copy.
        for (const LoopParty &party : loop.parties ? *loop.parties : noParties) {
            if (party.removed)
                continue;
            if (party.personID)
                link(find(byPerson, *party.personID), position);
            if (party.endpointID)
                if (const auto entry = endpointIndex.constFind(Key(*party.endpointID));
                    entry != endpointIndex.constEnd())
                    link(&entry->rows, position);
        }
        if (!anySeen)
            continue;
        for (const QString &conversationID : loop.conversationIDs)
            if (const auto first = conversationByID.constFind(Key(conversationID));
                first != conversationByID.constEnd())
                link(&seenByConversation[size_t(*first)], position);
        if (!loop.handle.isEmpty()) {
            const Key raw(loop.handle);
            auto cached = byRawHandle.constFind(raw);
            if (cached == byRawHandle.constEnd()) {
                const QString handle = normalizedAddress(loop.handle);
                cached = byRawHandle.insert(Key(arena.keep(raw.text), raw.hash),
                                            handle.isEmpty() ? nullptr : find(byHandle, handle));
            }
            link(*cached, position);
        }
    }
    std::vector<qsizetype> linkCount(size_t(rows.size()), 0);
    for (const auto &[row, position] : links)
        ++linkCount[size_t(row)];
    std::vector<QList<qsizetype>> linked(size_t(rows.size()));
    for (size_t i = 0; i < linked.size(); ++i)
        linked[i].reserve(linkCount[i]);
    for (const auto &[row, position] : links)
        linked[size_t(row)].append(position);
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (!linked[size_t(i)].isEmpty())
            rows[i].openJobs = OpenJobList(input.loops, std::move(linked[size_t(i)]));

    // A seen work-app identity ("slack:…", "basecamp:…") is no address a person reads, and no
    // contact card names it: the row goes by the name its first open job gives the party.
    for (PersonRow &row : rows) {
        if (row.isKnown || row.openJobs.isEmpty() || row.person.endpoints.size() != 1)
            continue;
        const Endpoint &endpoint = row.person.endpoints.first();
        const QString &contact = row.openJobs.begin()->contact;
        if (endpoint.kind == Endpoint::Kind::handle && row.person.name == endpoint.value && !contact.isEmpty())
            row.person.name = contact;
    }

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
    // Each row moves once, in place, along the cycles of the order: position k takes row order[k].
    std::vector<bool> placed(order.size(), false);
    for (size_t start = 0; start < order.size(); ++start) {
        if (placed[start] || size_t(order[start]) == start)
            continue;
        PersonRow held = std::move(rows[qsizetype(start)]);
        size_t to = start;
        for (size_t from = size_t(order[to]); from != start; from = size_t(order[to])) {
            rows[qsizetype(to)] = std::move(rows[qsizetype(from)]);
            placed[to] = true;
            to = from;
        }
        rows[qsizetype(to)] = std::move(held);
        placed[to] = true;
    }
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
