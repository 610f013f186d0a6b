// Merging people across projects.
#include "CorvickCore/Presenters/PeoplePresentation.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QHash>

#include <algorithm>

namespace Corvick::PeoplePresentation {

QList<Person> merged(const QList<Project> &projects)
{
    QList<Person> people;
    QHash<QString, qsizetype> byID;
    for (const Project &project : projects) {
        for (const Person &person : project.people) {
            const auto found = byID.constFind(person.id);
            if (found == byID.constEnd()) {
                byID.insert(person.id, people.size());
                people.append(person);
                continue;
            }
            Person &entry = people[*found];
            for (const Relationship &relationship : person.relationships) {
                const bool known = std::any_of(
                    entry.relationships.cbegin(), entry.relationships.cend(), [&](const Relationship &other) {
                        return other.personID == relationship.personID && other.projectID == relationship.projectID &&
                               other.role == relationship.role;
                    });
                if (!known)
                    entry.relationships.append(relationship);
            }
            for (const Endpoint &endpoint : person.endpoints) {
                const bool known = std::any_of(entry.endpoints.cbegin(), entry.endpoints.cend(),
                                               [&](const Endpoint &other) { return other.id == endpoint.id; });
                if (!known)
                    entry.endpoints.append(endpoint);
            }
        }
    }
    std::stable_sort(people.begin(), people.end(),
                     [](const Person &a, const Person &b) { return Text::lessUtf8(a.name, b.name); });
    return people;
}

} // namespace Corvick::PeoplePresentation
