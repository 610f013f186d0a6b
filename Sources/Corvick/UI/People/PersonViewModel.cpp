// The person page's view-model.
#include "Corvick/UI/People/PersonViewModel.hpp"

#include "CorvickCore/People/FeatureModel.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QVariantMap>

#include <algorithm>

namespace Corvick::People {

namespace {

// Text of code points below U+0300 is its own canonical form: nothing in it composes or
// decomposes, so it is compared as it is (most names and contacts), not normalised first.
bool canonicalAsItIs(const QString &text)
{
    // Empty text passes. Characters outside the Basic Multilingual Plane are stored as surrogates
    // from 0xD800 up, so they fail the test and take the normalising path.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; });
}

// Whether the job belongs to the person whose name, in canonical form, is `name`.
bool linked(const Loop &loop, const Person &person, const QString &name)
{
    // One link is enough: the job's own person id, the contact name, or a party that has not been
    // removed.
    if (loop.personID && *loop.personID == person.id)
        return true;
    // Without the empty check, a person with no name would be linked to every job with an empty
    // contact.
    if (!name.isEmpty() &&
        (canonicalAsItIs(loop.contact) ? loop.contact == name
                                       : loop.contact.normalized(QString::NormalizationForm_C) == name))
        return true;
    if (loop.parties) {
        for (const LoopParty &party : *loop.parties) {
            if (!party.removed && party.personID && *party.personID == person.id)
                return true;
        }
    }
    return false;
}

} // namespace

// Nothing is computed here, so the page stays empty until setPerson() or a change signal calls
// refresh(). The zero-interval timer joins several signals into one recomputation.
PersonViewModel::PersonViewModel(Store &store, FeatureModel &features, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_features(features)
    , m_facts(new Learned::ReviewCardsModel(features, true, this))
{
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &PersonViewModel::refresh);
    connect(&features, &FeatureModel::versionChanged, &m_refreshTimer, qOverload<>(&QTimer::start));
    connect(&store, &Store::aboutToChange, &m_refreshTimer, qOverload<>(&QTimer::start));
}

// An absent list and an empty one differ: absent makes refresh() search the store for open jobs,
// empty states that there are none. The list is kept, so refreshes started by a signal use it too
// until the next call.
void PersonViewModel::setPerson(const Person &person, std::optional<QList<Loop>> directoryJobs)
{
    m_person = person;
    m_directoryJobs = std::move(directoryJobs);
    refresh();
}

QString PersonViewModel::endpointLine() const
{
    QStringList values;
    for (const Endpoint &endpoint : m_person.endpoints)
        values.append(endpoint.value);
    return values.join(QStringLiteral(" · "));
}

QList<Loop> PersonViewModel::jobsOf(const Person &person, const QList<Loop> &loops)
{
    // The name is normalised once here, because linked() expects it in canonical form and is
    // called for each job.
    const QString name = person.name.normalized(QString::NormalizationForm_C);
    QList<Loop> jobs;
    for (const Loop &loop : loops) {
        if (linked(loop, person, name))
            jobs.append(loop);
    }
    return jobs;
}

// The first matching party decides: if it has no role the answer is empty, even when a later party
// for the same person has one.
QString PersonViewModel::roleIn(const Loop &loop, const QString &personID)
{
    for (const LoopParty &party : loop.activeParties()) {
        if (party.personID && *party.personID == personID)
            return party.role ? toWord(*party.role) : QString();
    }
    return {};
}

QString PersonViewModel::projectName(const std::optional<QString> &projectID, const ProjectIndex &projects)
{
    if (projectID) {
        for (const Project &project : projects.projects) {
            if (project.id == *projectID)
                return project.name;
        }
    }
    // Reached both when no id is given and when no project has it.
    return QStringLiteral("Project");
}

QString PersonViewModel::relationshipTitle(const Relationship &relationship, const ProjectIndex &projects)
{
    // The empty check guards role[0], which must not be touched on an empty string. "tenant" with
    // no matching project gives "Tenant at Project".
    QString role = toWord(relationship.role);
    if (!role.isEmpty())
        role[0] = role.at(0).toUpper();
    return role + QStringLiteral(" at ") + projectName(relationship.projectID, projects);
}

QString PersonViewModel::placeLine(const std::optional<QString> &placeID, const ProjectIndex &projects)
{
    if (placeID) {
        for (const Project &project : projects.projects) {
            for (const Place &place : project.places) {
                if (place.id == *placeID)
                    return place.address;
            }
        }
    }
    return QStringLiteral("No place linked");
}

QString PersonViewModel::historyEmptyText() const
{
    // "No jobs here yet." under a list of open jobs would deny the jobs just above it.
    return m_openJobs.isEmpty() ? QStringLiteral("No jobs here yet.") : QStringLiteral("No finished jobs yet.");
}

void PersonViewModel::refresh()
{
    // Cancels a pending timeout, as this call already does its work.
    m_refreshTimer.stop();
    const ProjectIndex &projects = m_store.projects();
    QVariantList relationships;
    // Gathers the businesses of the person's relationships, each once, to pick out the routines
    // further down.
    QSet<QString> projectIDs;
    for (const Relationship &relationship : m_person.relationships) {
        relationships.append(QVariantMap{{QStringLiteral("title"), relationshipTitle(relationship, projects)},
                                         {QStringLiteral("place"), placeLine(relationship.place, projects)},
                                         {QStringLiteral("facts"), relationship.facts.value_or(QStringList())}});
        if (relationship.projectID)
            projectIDs.insert(*relationship.projectID);
    }
    QVariantList open;
    QVariantList past;
    const auto openRow = [&](const Loop &loop) {
        open.append(QVariantMap{{QStringLiteral("id"), loop.id},
                                {QStringLiteral("title"), loop.title},
                                {QStringLiteral("role"), roleIn(loop, m_person.id)}});
    };
    // One pass over the jobs; with the directory's open jobs given, only the done ones are
    // looked at here.
    const QString name = m_person.name.normalized(QString::NormalizationForm_C);
    for (const Loop &loop : m_store.loops()) {
        // Any status other than done counts as open on this page.
        const bool done = loop.status == Loop::Status::done;
        // With the directory's list given, a job that is not done is skipped here and added from
        // that list below; taking it in both places would show it twice.
        if ((!done && m_directoryJobs) || !linked(loop, m_person, name))
            continue;
        if (done)
            past.append(QVariantMap{{QStringLiteral("id"), loop.id},
                                    {QStringLiteral("title"), loop.title},
                                    {QStringLiteral("state"), label(loop.state)}});
        else
            openRow(loop);
    }
    if (m_directoryJobs) {
        for (const Loop &loop : *m_directoryJobs)
            openRow(loop);
    }
    FeatureProviding &provider = m_features.provider();
    QList<FeatureItem> facts;
    for (const FeatureItem &item : provider.facts()) {
        if (item.personID == m_person.id)
            facts.append(item);
    }
    // Set before changed() is emitted, since noFacts is notified by that signal and reads this
    // model's row count.
    m_facts->setItems(facts);
    QVariantList routines;
    for (const FeatureItem &item : provider.routines()) {
        // Routines belong to a business, not a person, so one without a project id is left out.
        if (!item.projectID.isEmpty() && projectIDs.contains(item.projectID))
            routines.append(QVariantMap{{QStringLiteral("id"), item.id},
                                        {QStringLiteral("title"), item.title},
                                        {QStringLiteral("state"), item.state},
                                        {QStringLiteral("evidence"), item.evidence}});
    }
    // The lists are built in locals and stored together, so a slot on changed() never finds new
    // jobs beside old relationships.
    m_relationships = std::move(relationships);
    m_openJobs = std::move(open);
    m_pastJobs = std::move(past);
    m_routines = std::move(routines);
    Q_EMIT changed();
}

} // namespace Corvick::People
