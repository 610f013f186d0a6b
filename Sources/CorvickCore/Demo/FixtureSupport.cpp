// The project-index work both demo fixtures share.
#include "CorvickCore/Demo/FixtureSupport.hpp"

#include "CorvickCore/Persistence/ProjectsFile.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"

#include <algorithm>

namespace Corvick::FixtureSupport {

std::optional<Person> findPersonByName(const ProjectIndex &index, const QString &name)
{
    for (const Project &project : index.projects) {
        for (const Person &person : project.people) {
            if (person.name == name)
                return person;
        }
    }
    return std::nullopt;
}

Project *pmg(ProjectIndex &index)
{
    const auto found = std::find_if(index.projects.begin(), index.projects.end(),
                                    [](const Project &project) { return project.id == QLatin1String("pmg"); });
    return found == index.projects.end() ? nullptr : &*found;
}

Endpoint resolvedEndpoint(Endpoint::Kind kind, const QString &value)
{
    return Endpoint(std::nullopt, kind, value, Endpoint::Resolution::resolved);
}

Relationship pmgRelationship(Relationship::Role role, std::optional<QString> place)
{
    Relationship relationship;
    relationship.projectID = QStringLiteral("pmg");
    relationship.role = role;
    relationship.place = std::move(place);
    return relationship;
}

bool restoreMissing(ProjectIndex &index, const Place &place, const QList<Person> &people,
                    const std::optional<PlaybookRule> &rule)
{
    Project *project = pmg(index);
    if (!project) {
        index.projects.append(Project{QStringLiteral("pmg"), QStringLiteral("Property Management Group"), {}, {}, {}});
        project = &index.projects.last();
    }
    bool added = false;
    if (std::none_of(project->places.cbegin(), project->places.cend(),
                     [&](const Place &p) { return p.id == place.id; })) {
        project->places.append(place);
        added = true;
    }
    for (const Person &person : people) {
        if (std::none_of(project->people.cbegin(), project->people.cend(),
                         [&](const Person &p) { return p.id == person.id; })) {
            project->people.append(person);
            added = true;
        }
    }
    if (rule && std::none_of(project->playbook.cbegin(), project->playbook.cend(),
                             [&](const PlaybookRule &r) { return r.id == rule->id; })) {
        project->playbook.append(*rule);
        added = true;
    }
    return added;
}

void saveThenWriteProjects(Store &store, const QString &sentence)
{
    if (!store.save())
        throw CorvickError(sentence);
    ProjectsFile::write(store.home(), store.projects());
}

} // namespace Corvick::FixtureSupport
