// Merging people across projects.
#include "CorvickCore/Presenters/PeoplePresentation.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <QHash>

#include <algorithm>
#include <numeric>
#include <vector>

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
    // By name in code point order, the byte order of the names' UTF-8 forms: each name is
    // converted once, not at every comparison.
    std::vector<QByteArray> keys;
    keys.reserve(size_t(people.size()));
    for (const Person &person : std::as_const(people))
        keys.push_back(person.name.toUtf8());
    std::vector<qsizetype> order(size_t(people.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(),
                     [&keys](qsizetype a, qsizetype b) { return keys[size_t(a)] < keys[size_t(b)]; });
    QList<Person> sorted;
    sorted.reserve(people.size());
    for (const qsizetype i : order)
        sorted.append(std::move(people[i]));
    return sorted;
}

} // namespace Corvick::PeoplePresentation
