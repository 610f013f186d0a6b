// Rows of the People directory: the people index's rows with their contacts, open jobs and order.
#include "CorvickCore/People/PeopleDirectory.hpp"

#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Presenters/Display.hpp"
#include "CorvickCore/Presenters/PeoplePresentation.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace Corvick {

namespace {

const QString separator = QStringLiteral(" · ");

void addOnce(QStringList &list, const QString &value)
{
    if (!value.isEmpty() && !list.contains(value))
        list.append(value);
}

// The address book's names by endpoint id, with the name the owner approved in What I learned for an
// address he added or that was found in People, which is his own word (Parties::peopleName), before it.
QMap<QString, QString> withApprovedNames(const Store &store, const QMap<QString, QString> &contactNames)
{
    QMap<QString, QString> names = contactNames;
    const Parties::PeopleNames approved(store.projects(), store.observations());
    for (const Observation &fact : store.observations()) {
        if (!Parties::isApprovedPerson(fact))
            continue;
        for (const QString &address : fact.endpoints)
            if (const std::optional<QString> name = approved.of(address))
                names.insert(Endpoint(std::nullopt, Endpoint::kindFor(address), address).id, *name);
    }
    return names;
}

// The people index the store holds, brought up to date with the endpoints and conversations
// when they changed, and made anew when it cannot be or the store holds none for these names.
std::shared_ptr<const PeopleIndex> indexOf(const Store &store, const QMap<QString, QString> &contactNames,
                                           const QSet<QString> &mine)
{
    PeopleHeld &held = store.peopleHeld();
    if (held.index && !held.index->madeFor(contactNames, mine))
        held.index.reset();
    std::optional<QList<Person>> people;
    // A change of the project index that kept every project's people list (a rule or a place
    // edited) needs no merging of the people to tell.
    if (held.index && held.projectsChanged && !held.index->readsSamePeople(store.projects())) {
        people = PeoplePresentation::merged(store.projects().projects);
        if (!held.index->madeFrom(*people, store.projects()))
            held.index.reset();
        else
            held.index->keepPeopleLists(store.projects());
    }
    held.projectsChanged = false;
    if (held.index && held.listsChanged) {
        switch (held.index->changeTo(store.endpoints(), store.conversations())) {
        case PeopleIndex::Change::none:
            break;
        case PeopleIndex::Change::appended: {
            // The open jobs follow the index: only the jobs naming what it gains are linked again.
            // They let go of it first, so that it is copied only when a build may still read it
            // as it was (a build holding the open jobs keeps them, and the copy follows).
            std::shared_ptr<PeopleOpenJobs> jobs = std::exchange(held.openJobs, nullptr);
            if (jobs && jobs->index != held.index)
                jobs.reset();
            if (jobs) {
                if (jobs.use_count() > 1)
                    jobs = std::make_shared<PeopleOpenJobs>(*jobs);
                jobs->index.reset();
            }
            if (held.index.use_count() > 1)
                held.index = std::make_shared<PeopleIndex>(*held.index);
            QSet<QString> gained;
            if (!held.index->append(store.endpoints(), store.conversations(), &gained)) {
                held.index.reset();
                break;
            }
            if (jobs) {
                jobs->follow(held.index, gained, store.loops());
                held.openJobs = std::move(jobs);
            }
            break;
        }
        case PeopleIndex::Change::other:
            held.index.reset();
            break;
        }
    }
    held.listsChanged = false;
    if (!held.index) {
        if (!people)
            people = PeoplePresentation::merged(store.projects().projects);
        held.index =
            PeopleIndex::of(*people, store.projects(), store.endpoints(), store.conversations(), contactNames, mine);
        held.openJobs.reset();
    }
    return held.index;
}

// The open jobs the store holds for `index`, linked first when it holds none for it, and the jobs
// changed one by one since linked again.
std::shared_ptr<const PeopleOpenJobs> openJobsOf(const Store &store, const std::shared_ptr<const PeopleIndex> &index)
{
    PeopleHeld &people = store.peopleHeld();
    std::shared_ptr<PeopleOpenJobs> &held = people.openJobs;
    const QList<qsizetype> edited = std::exchange(people.jobsEdited, {});
    if (!held || held->index != index) {
        held = std::make_shared<PeopleOpenJobs>(PeopleOpenJobs::of(index, store.loops()));
    } else if (!edited.isEmpty()) {
        // A build may still read the links as they were: a copy takes the changes then.
        if (held.use_count() > 1)
            held = std::make_shared<PeopleOpenJobs>(*held);
        for (const qsizetype position : edited)
            held->relink(store.loops(), position);
    }
    return held;
}

// A row's last contact: the latest message of its conversations, or where one has none its last
// activity.
std::optional<QDateTime> lastContact(const PeopleIndex::Row &row, const QList<Conversation> &conversations,
                                     const QHash<QString, LedgerMessage> &latest)
{
    std::optional<QDateTime> last;
    for (const qsizetype position : row.conversations) {
        const Conversation &conversation = conversations.at(position);
        const QDateTime *at = nullptr;
        if (const auto message = latest.constFind(conversation.id); message != latest.constEnd())
            at = &message->at;
        else if (conversation.lastActivityAt)
            at = &*conversation.lastActivityAt;
        if (at && (!last || *at > *last))
            last = *at;
    }
    return last;
}

// A seen work-app identity ("slack:…", "basecamp:…") is no address a person reads, and no contact
// card names it: the row goes by the name its first open job gives the party.
const QString &shownName(const PeopleIndex::Row &row, const QList<qsizetype> &openJobs, const QList<Loop> &loops)
{
    if (row.isKnown || openJobs.isEmpty() || row.person.endpoints.size() != 1)
        return row.person.name;
    const Endpoint &endpoint = row.person.endpoints.first();
    const QString &contact = loops.at(openJobs.first()).contact;
    if (endpoint.kind == Endpoint::Kind::handle && row.person.name == endpoint.value && !contact.isEmpty())
        return contact;
    return row.person.name;
}

// What the rows are ordered by before their names: open jobs first, then the most recent contact
// first (a date by its instant, an invalid one before all).
struct SortKey
{
    bool open = false;
    qint64 at = 0;
};

SortKey sortKey(bool open, const std::optional<QDateTime> &lastContact)
{
    static const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime &when = lastContact ? *lastContact : distantPast;
    return {open, when.isValid() ? when.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min()};
}

// The rows' positions in directory order: by their keys, then by name in natural order (en_US
// collation, numbers by value, letter case ignored). The collator is made only when two keys tie.
std::vector<qsizetype> order(const std::vector<SortKey> &keys, const std::function<const QString &(qsizetype)> &nameOf)
{
    std::vector<qsizetype> positions(keys.size());
    std::iota(positions.begin(), positions.end(), qsizetype(0));
    std::optional<QCollator> collator;
    std::stable_sort(positions.begin(), positions.end(), [&](qsizetype a, qsizetype b) {
        const SortKey &x = keys[size_t(a)];
        const SortKey &y = keys[size_t(b)];
        if (x.open != y.open)
            return x.open;
        if (x.at != y.at)
            return x.at > y.at;
        if (!collator) {
            collator.emplace(QLocale(QLocale::English, QLocale::UnitedStates));
            collator->setNumericMode(true);
            collator->setCaseSensitivity(Qt::CaseInsensitive);
        }
        return collator->compare(nameOf(a), nameOf(b)) < 0;
    });
    return positions;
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
    const QString name = QString::fromUtf16(traits(conversation.channel).channelName);
    // A phone line goes by the name its owner gave it.
    return conversation.channel == Source::quo ? quoLineNames.value(conversation.account, name) : name;
}

Input input(const Store &store, const QMap<QString, QString> &addressBook, const QSet<QString> &mine)
{
    const QMap<QString, QString> contactNames = withApprovedNames(store, addressBook);
    Input result;
    result.projects = store.projects();
    result.people = PeoplePresentation::merged(result.projects.projects);
    result.endpoints = store.endpoints();
    result.conversations = store.conversations();
    result.loops = store.loops();
    result.contactNames = contactNames;
    result.mine = mine;
    // The message index keeps every conversation's latest message: shared, not looked up again.
    result.latest = store.messageIndex().latestMessages();
    result.latestInbound = store.messageIndex().latestInboundMessages();
    result.index = indexOf(store, contactNames, mine);
    result.openJobs = openJobsOf(store, result.index);
    return result;
}

QList<PersonRow> build(const Input &input)
{
    const std::shared_ptr<const PeopleIndex> index =
        input.index ? input.index
                    : PeopleIndex::of(input.people, input.projects, input.endpoints, input.conversations,
                                      input.contactNames, input.mine);
    const bool jobsGiven = input.openJobs && input.openJobs->index == index;
    const PeopleIndex::OpenJobs ownJobs = jobsGiven ? PeopleIndex::OpenJobs() : index->openJobs(input.loops);
    const PeopleIndex::OpenJobs &openJobs = jobsGiven ? input.openJobs->jobs : ownJobs;

    const QList<PeopleIndex::Row> &entries = index->rows();
    QList<PersonRow> rows;
    rows.reserve(entries.size());
    std::vector<SortKey> keys;
    keys.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const PeopleIndex::Row &entry = entries.at(i);
        const QList<qsizetype> &jobs = openJobs[size_t(i)];
        PersonRow row;
        row.person = entry.person;
        row.isKnown = entry.isKnown;
        row.roles = entry.roles;
        row.businessIDs = entry.businessIDs;
        row.businessNames = entry.businessNames;
        for (const qsizetype position : entry.conversations) {
            const Conversation &conversation = input.conversations.at(position);
            row.conversationIDs.append(conversation.id);
            addOnce(row.channels, channelName(conversation, input.quoLineNames));
        }
        // In identifier order, so the list does not depend on the order sets iterate in.
        std::sort(row.conversationIDs.begin(), row.conversationIDs.end());
        row.lastContact = lastContact(entry, input.conversations, input.latest);
        if (!jobs.isEmpty())
            row.openJobs = OpenJobList(input.loops, jobs);
        const QString &name = shownName(entry, jobs, input.loops);
        keys.push_back(sortKey(!jobs.isEmpty(), row.lastContact));
        row.person.name = name;
        rows.append(std::move(row));
    }
    QList<PersonRow> ordered;
    ordered.reserve(rows.size());
    for (const qsizetype i : order(keys, [&rows](qsizetype i) -> const QString & { return rows.at(i).name(); }))
        ordered.append(std::move(rows[i]));
    return ordered;
}

QList<Name> names(const Store &store, const QMap<QString, QString> &addressBook, const QSet<QString> &mine)
{
    const std::shared_ptr<const PeopleIndex> index = indexOf(store, withApprovedNames(store, addressBook), mine);
    const std::shared_ptr<const PeopleOpenJobs> held = openJobsOf(store, index);
    const QList<PeopleIndex::Row> &entries = index->rows();
    const QHash<QString, LedgerMessage> &latest = store.messageIndex().latestMessages();
    std::vector<const QString *> shown;
    shown.reserve(size_t(entries.size()));
    std::vector<SortKey> keys;
    keys.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const PeopleIndex::Row &entry = entries.at(i);
        const QList<qsizetype> &jobs = held->jobs[size_t(i)];
        const QString &name = shownName(entry, jobs, store.loops());
        shown.push_back(&name);
        keys.push_back(sortKey(!jobs.isEmpty(), lastContact(entry, store.conversations(), latest)));
    }
    QList<Name> out;
    out.reserve(entries.size());
    for (const qsizetype i : order(keys, [&shown](qsizetype i) -> const QString & { return *shown[size_t(i)]; }))
        out.append({entries.at(i).person.id, *shown[size_t(i)]});
    return out;
}

QMap<QString, QString> namesByID(const Store &store, const QMap<QString, QString> &addressBook,
                                 const QSet<QString> &mine)
{
    const std::shared_ptr<const PeopleIndex> index = indexOf(store, withApprovedNames(store, addressBook), mine);
    const std::shared_ptr<const PeopleOpenJobs> held = openJobsOf(store, index);
    const QList<PeopleIndex::Row> &entries = index->rows();
    QMap<QString, QString> out;
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (!out.contains(entries.at(i).person.id))
            out.insert(entries.at(i).person.id, shownName(entries.at(i), held->jobs[size_t(i)], store.loops()));
    return out;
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
