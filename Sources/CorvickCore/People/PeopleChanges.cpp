// Merges, splits and their undo over projects.json and the store's endpoints, each written whole or
// not at all.
#include "CorvickCore/People/PeopleChanges.hpp"

#include "CorvickCore/Domain/Observation.hpp"
#include "CorvickCore/People/PeopleDirectory.hpp"
#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Persistence/ProjectsFile.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace Corvick::PeopleChanges {

namespace {

[[noreturn]] void fail(const char *sentence)
{
    throw CorvickError(QString::fromUtf8(sentence));
}

void addOnce(QStringList &list, const QString &value)
{
    if (!list.contains(value))
        list.append(value);
}

// projects.json as it is now, typed and as text; empty when there is none.
struct IndexFile
{
    QString path;
    QByteArray bytes;
    ProjectIndex index;
};

IndexFile readIndex(const Store &store, const char *sentence)
{
    IndexFile file{store.filePath(ProjectsFile::name), {}, {}};
    if (!QFile::exists(file.path))
        return file;
    try {
        file.bytes = AtomicFile::read(file.path);
        file.index = ProjectIndex::fromJson(Json::parseObject(file.bytes));
    } catch (const Error &) {
        fail(sentence);
    }
    return file;
}

// The projects an edit of the file reaches: the first of each identifier.
QList<const Project *> editable(const ProjectIndex &index)
{
    QList<const Project *> projects;
    QSet<QString> seen;
    for (const Project &project : index.projects)
        if (!seen.contains(project.id)) {
            seen.insert(project.id);
            projects.append(&project);
        }
    return projects;
}

// The people of the file holding `address`, directly or through a store endpoint tied to them.
QStringList owners(const ProjectIndex &index, const QList<Endpoint> &endpoints, const QString &address)
{
    QStringList found;
    const QString normal = PeopleDirectory::normalizedAddress(address);
    if (normal.isEmpty())
        return found;
    QSet<QString> known;
    for (const Project &project : index.projects)
        for (const Person &person : project.people) {
            known.insert(person.id);
            for (const Endpoint &endpoint : person.endpoints)
                if (PeopleDirectory::normalizedAddress(endpoint.value) == normal)
                    addOnce(found, person.id);
        }
    for (const Endpoint &endpoint : endpoints)
        if (PeopleDirectory::normalizedAddress(endpoint.value) == normal)
            for (const QString &personID : endpoint.personIDs)
                if (known.contains(personID))
                    addOnce(found, personID);
    return found;
}

// Replaces `from` with `to` in a list of person ids, keeping each id once.
QJsonArray renamed(const QJsonArray &ids, const QSet<QString> &from, const QString &to)
{
    QJsonArray result;
    for (const QJsonValue &value : ids) {
        const QJsonValue id = value.isString() && from.contains(value.toString()) ? QJsonValue(to) : value;
        if (!result.contains(id))
            result.append(id);
    }
    return result;
}

QStringList renamed(const QStringList &ids, const QSet<QString> &from, const QString &to)
{
    QStringList result;
    for (const QString &id : ids)
        addOnce(result, from.contains(id) ? to : id);
    return result;
}

// A person's endpoints or relationships with the person ids in `from` renamed to `to`.
QJsonArray repointed(const QJsonArray &elements, const QSet<QString> &from, const QString &to)
{
    QJsonArray result;
    for (const QJsonValue &value : elements) {
        QJsonObject element = value.toObject();
        if (!value.isObject()) {
            result.append(value);
            continue;
        }
        const QJsonValue personID = element.value(QLatin1String("personID"));
        if (personID.isString() && from.contains(personID.toString()))
            element.insert(QStringLiteral("personID"), to);
        if (element.value(QLatin1String("personIDs")).isArray())
            element.insert(QStringLiteral("personIDs"),
                           renamed(element.value(QLatin1String("personIDs")).toArray(), from, to));
        result.append(element);
    }
    return result;
}

QJsonObject relabelled(QJsonObject person, const QSet<QString> &from, const QString &to, const QString &name)
{
    person.insert(QStringLiteral("id"), to);
    person.insert(QStringLiteral("name"), name);
    for (const QLatin1String key : {QLatin1String("endpoints"), QLatin1String("relationships")})
        if (person.value(key).isArray())
            person.insert(key, repointed(person.value(key).toArray(), from, to));
    return person;
}

QJsonArray peopleOf(const QJsonObject &project)
{
    return project.value(QLatin1String("people")).toArray();
}

// The file's text with `edit` applied to the people array of project `projectID`.
QByteArray editPeople(const QByteArray &bytes, const QString &projectID, const char *sentence,
                      const std::function<void(QJsonArray &people)> &edit)
{
    try {
        return ProjectsFile::editProject(
            bytes, projectID,
            [&](QJsonObject &project) {
                if (!project.value(QLatin1String("people")).isArray())
                    fail(sentence);
                QJsonArray people = peopleOf(project);
                edit(people);
                project.insert(QStringLiteral("people"), people);
            },
            [&] { return CorvickError(QString::fromUtf8(sentence)); });
    } catch (const Error &) {
        fail(sentence);
    }
}

// Writes the change: projects.json, then the store with the endpoints and the decided observation.
// When either write fails, the file and the store's lists are put back as they were.
void commit(Store &store, const IndexFile &file, const QByteArray &edited, const QList<PeopleChange::Move> &moves,
            bool forward, qsizetype at, const Observation &decided, const char *sentence)
{
    ProjectIndex index;
    try {
        index = ProjectIndex::fromJson(Json::parseObject(edited));
    } catch (const Error &) {
        fail(sentence);
    }
    QList<Endpoint> endpoints = store.endpoints();
    for (const PeopleChange::Move &move : moves)
        for (Endpoint &endpoint : endpoints)
            if (endpoint.id == move.before.id)
                endpoint = forward ? move.after : move.before;

    const QList<Endpoint> endpointsBefore = store.endpoints();
    const QList<Observation> observationsBefore = store.observations();
    const ProjectIndex projectsBefore = store.projects();
    const auto restore = [&] {
        store.setEndpoints(endpointsBefore);
        store.setObservations(observationsBefore);
        store.setProjects(projectsBefore);
    };
    store.setEndpoints(std::move(endpoints));
    store.editObservations([&](QList<Observation> &observations) { observations[at] = decided; });
    store.setProjects(std::move(index));
    try {
        AtomicFile::write(file.path, edited);
    } catch (const Error &) {
        restore();
        fail(sentence);
    }
    if (!store.save()) {
        try {
            AtomicFile::write(file.path, file.bytes);
        } catch (const Error &) {
            // The store's lists are put back all the same; the next load folds the file again.
        }
        restore();
        fail(sentence);
    }
}

// The store endpoints tied to any of `from`, each with those ids renamed to `to`.
QList<PeopleChange::Move> movesOf(const QList<Endpoint> &endpoints, const QSet<QString> &from, const QString &to,
                                  const std::function<bool(const Endpoint &)> &chosen)
{
    QList<PeopleChange::Move> moves;
    for (const Endpoint &endpoint : endpoints) {
        if (!chosen(endpoint))
            continue;
        const bool tied = std::any_of(endpoint.personIDs.cbegin(), endpoint.personIDs.cend(),
                                      [&](const QString &id) { return from.contains(id); });
        if (!tied)
            continue;
        Endpoint after = endpoint;
        after.personIDs = renamed(endpoint.personIDs, from, to);
        moves.append({endpoint, after});
    }
    return moves;
}

} // namespace

void merge(Store &store, qsizetype at)
{
    const char *const saveFailure = "Couldn't save merge";
    Observation observation = store.observations().at(at);
    if (observation.status != Observation::Status::provisional)
        fail("Merge unavailable");
    const IndexFile file = readIndex(store, "Merge unavailable");

    QStringList people;
    for (const QString &address : std::as_const(observation.endpoints)) {
        if (PeopleDirectory::normalizedAddress(address).isEmpty())
            continue;
        const QStringList found = owners(file.index, store.endpoints(), address);
        if (found.isEmpty())
            fail("Approve the people before merging them");
        for (const QString &id : found)
            addOnce(people, id);
    }
    QSet<QString> conversations;
    for (const EvidenceRef &reference : std::as_const(observation.evidence))
        conversations.insert(reference.conversationID);
    for (const Conversation &conversation : store.conversations()) {
        if (!conversations.contains(conversation.id) || conversation.isGroup)
            continue;
        QStringList found;
        for (const QString &participant : conversation.participantIDs)
            for (const Endpoint &endpoint : store.endpoints())
                if (endpoint.id == participant)
                    for (const QString &id : owners(file.index, store.endpoints(), endpoint.value))
                        addOnce(found, id);
        if (found.isEmpty())
            fail("Approve the people before merging them");
        for (const QString &id : std::as_const(found))
            addOnce(people, id);
    }
    if (people.size() < 2)
        fail("Merge unavailable");

    const QString kept = people.first();
    const QSet<QString> absorbed(people.cbegin() + 1, people.cend());
    QString name;
    for (const Project &project : file.index.projects)
        for (const Person &person : project.people)
            if (person.id == kept && name.isEmpty())
                name = person.name;

    PeopleChange change;
    QByteArray edited = file.bytes;
    for (const Project *project : editable(file.index)) {
        const auto touched = std::any_of(project->people.cbegin(), project->people.cend(),
                                         [&](const Person &person) { return absorbed.contains(person.id); });
        if (!touched)
            continue;
        edited = editPeople(edited, project->id, saveFailure, [&](QJsonArray &records) {
            for (qsizetype i = 0; i < records.size(); ++i) {
                const QJsonObject before = records.at(i).toObject();
                if (!absorbed.contains(before.value(QLatin1String("id")).toString()))
                    continue;
                const QJsonObject after = relabelled(before, absorbed, kept, name);
                records.replace(i, after);
                change.people.append({project->id, i, before, after});
            }
        });
    }
    change.endpoints = movesOf(store.endpoints(), absorbed, kept, [](const Endpoint &) { return true; });

    observation.status = Observation::Status::accepted;
    observation.undo = change;
    commit(store, file, edited, change.endpoints, true, at, observation, saveFailure);
}

void split(Store &store, qsizetype at)
{
    const char *const choose = "Choose some of a person's endpoints to split";
    const char *const saveFailure = "Couldn't save split";
    Observation observation = store.observations().at(at);
    if (observation.status != Observation::Status::provisional)
        fail("Split unavailable");
    const IndexFile file = readIndex(store, "Split unavailable");

    QSet<QString> addresses;
    QString personID;
    for (const QString &address : std::as_const(observation.endpoints)) {
        const QString normal = PeopleDirectory::normalizedAddress(address);
        if (normal.isEmpty())
            continue;
        const QStringList found = owners(file.index, store.endpoints(), address);
        if (found.size() != 1 || (!personID.isEmpty() && found.first() != personID))
            fail(choose);
        personID = found.first();
        addresses.insert(normal);
    }
    if (personID.isEmpty())
        fail(choose);
    const auto chosen = [&](const Endpoint &endpoint) {
        return addresses.contains(PeopleDirectory::normalizedAddress(endpoint.value));
    };

    // Every address of the person, so that a split leaving nothing behind is refused.
    QSet<QString> all;
    QString name = Text::trimWhiteSpace(observation.name);
    const Project *home = nullptr;
    for (const Project *project : editable(file.index))
        for (const Person &person : project->people)
            if (person.id == personID) {
                if (!home)
                    home = project;
                if (name.isEmpty())
                    name = person.name;
                for (const Endpoint &endpoint : person.endpoints)
                    all.insert(PeopleDirectory::normalizedAddress(endpoint.value));
            }
    for (const Endpoint &endpoint : store.endpoints())
        if (endpoint.personIDs.contains(personID))
            all.insert(PeopleDirectory::normalizedAddress(endpoint.value));
    all.remove(QString());
    if (!home || all.size() <= addresses.size())
        fail(choose);

    const QString newID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QSet<QString> from{personID};
    PeopleChange change;
    QByteArray edited = file.bytes;
    // The new person is added beside each record that gives up addresses, or beside the person's
    // first record when the addresses are tied to the person only through store endpoints.
    const auto holds = [&](const Project *project) {
        return std::any_of(project->people.cbegin(), project->people.cend(), [&](const Person &person) {
            return person.id == personID && std::any_of(person.endpoints.cbegin(), person.endpoints.cend(), chosen);
        });
    };
    const QList<const Project *> projects = editable(file.index);
    const bool anyHolds = std::any_of(projects.cbegin(), projects.cend(), holds);
    for (const Project *project : projects) {
        if (anyHolds ? !holds(project) : project != home)
            continue;
        edited = editPeople(edited, project->id, saveFailure, [&](QJsonArray &records) {
            QJsonObject added{{QStringLiteral("id"), newID}, {QStringLiteral("name"), name}};
            QJsonArray moved;
            QJsonArray relationships;
            const qsizetype count = records.size();
            for (qsizetype i = 0; i < count; ++i) {
                const QJsonObject before = records.at(i).toObject();
                if (before.value(QLatin1String("id")).toString() != personID)
                    continue;
                if (relationships.isEmpty())
                    relationships = repointed(before.value(QLatin1String("relationships")).toArray(), from, newID);
                // The typed record was read from the same text, so its endpoints stand beside these.
                const Person &typed = project->people.at(i);
                QJsonArray kept;
                const QJsonArray endpoints = before.value(QLatin1String("endpoints")).toArray();
                for (qsizetype e = 0; e < endpoints.size(); ++e)
                    (chosen(typed.endpoints.at(e)) ? moved : kept).append(endpoints.at(e));
                if (kept.size() == endpoints.size())
                    continue;
                QJsonObject after = before;
                after.insert(QStringLiteral("endpoints"), kept);
                records.replace(i, after);
                change.people.append({project->id, i, before, after});
            }
            added.insert(QStringLiteral("endpoints"), repointed(moved, from, newID));
            added.insert(QStringLiteral("relationships"), relationships);
            records.append(added);
            change.people.append({project->id, records.size() - 1, std::nullopt, added});
        });
    }
    change.endpoints = movesOf(store.endpoints(), from, newID, chosen);

    observation.status = Observation::Status::accepted;
    observation.undo = change;
    commit(store, file, edited, change.endpoints, true, at, observation, saveFailure);
}

void undo(Store &store, qsizetype at)
{
    const char *const nothing = "No merge to undo";
    Observation observation = store.observations().at(at);
    if (!observation.undo)
        fail(nothing);
    const PeopleChange change = *observation.undo;
    const IndexFile file = readIndex(store, nothing);

    for (const PeopleChange::Move &move : change.endpoints) {
        const auto found = std::find_if(store.endpoints().cbegin(), store.endpoints().cend(),
                                        [&](const Endpoint &endpoint) { return endpoint.id == move.after.id; });
        if (found == store.endpoints().cend() || *found != move.after)
            fail(nothing);
    }
    QStringList projects;
    for (const PeopleChange::Record &record : change.people)
        addOnce(projects, record.projectID);
    QByteArray edited = file.bytes;
    for (const QString &projectID : std::as_const(projects)) {
        QList<PeopleChange::Record> records;
        for (const PeopleChange::Record &record : change.people)
            if (record.projectID == projectID)
                records.append(record);
        // Added records go from the end, so the positions of the others hold.
        std::stable_sort(records.begin(), records.end(),
                         [](const auto &a, const auto &b) { return a.index > b.index; });
        edited = editPeople(edited, projectID, nothing, [&](QJsonArray &people) {
            for (const PeopleChange::Record &record : std::as_const(records)) {
                if (record.index >= people.size() || people.at(record.index).toObject() != record.after)
                    fail(nothing);
                if (record.before)
                    people.replace(record.index, *record.before);
                else
                    people.removeAt(record.index);
            }
        });
    }

    observation.status = Observation::Status::provisional;
    observation.undo.reset();
    commit(store, file, edited, change.endpoints, false, at, observation, "Couldn't save undo");
}

} // namespace Corvick::PeopleChanges
