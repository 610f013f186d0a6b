// What both demo fixtures do to the project index and the files: find the 22 Oak Ave owner by
// name, merge into "pmg", and write projects.json after a successful save.
#pragma once

#include "CorvickCore/Domain/People.hpp"

#include <QString>

#include <functional>
#include <optional>

namespace Corvick {

class Store;

namespace FixtureSupport {

// The first person, project by project, whose name is exactly `name`.
[[nodiscard]] std::optional<Person> findPersonByName(const ProjectIndex &index, const QString &name);

// The first project "pmg", or nothing.
[[nodiscard]] Project *pmg(ProjectIndex &index);

// An endpoint the fixtures build: resolved, no person links.
[[nodiscard]] Endpoint resolvedEndpoint(Endpoint::Kind kind, const QString &value);

// A relationship to "pmg" without a person link or facts.
[[nodiscard]] Relationship pmgRelationship(Relationship::Role role, std::optional<QString> place);

// For a fixture whose job exists already: adds to "pmg" (creating it when missing) the place, the
// people (by identifier) and the rule (by identifier) it does not hold, so every place and person
// the job names is in the index again. True when something was added.
bool restoreMissing(ProjectIndex &index, const Place &place, const QList<Person> &people,
                    const std::optional<PlaybookRule> &rule);

// Saves the store, failing with `sentence`, then writes projects.json: the file never runs ahead
// of the database.
void saveThenWriteProjects(Store &store, const QString &sentence);

} // namespace FixtureSupport
} // namespace Corvick
