// The people the People benchmarks add to the store benchmark's folder: `count` tenants of one
// project, each holding the address of one of the first endpoints, named by `name` ("Tenant i"
// without one).
#pragma once

#include "CorvickCore/Store/Store.hpp"

#include <functional>

namespace CorvickBench {

inline void addKnownPeople(Corvick::Store &store, int count, const std::function<QString(int)> &name = {})
{
    using namespace Corvick;
    Project project;
    project.id = QStringLiteral("p1");
    project.name = QStringLiteral("Oak Street");
    for (int i = 0; i < count && i < store.endpoints().size(); ++i) {
        Person person;
        person.id = QStringLiteral("person-%1").arg(i);
        person.name = name ? name(i) : QStringLiteral("Tenant %1").arg(i);
        person.endpoints = {store.endpoints().at(i)};
        Relationship relationship;
        relationship.personID = person.id;
        relationship.projectID = project.id;
        relationship.role = Relationship::Role::tenant;
        person.relationships = {relationship};
        project.people.append(person);
    }
    store.editableProjects().projects = {project};
}

} // namespace CorvickBench
