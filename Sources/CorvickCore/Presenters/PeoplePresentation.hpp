// The people listed under every project, merged into one list of distinct persons.
#pragma once

#include "CorvickCore/Domain/People.hpp"

#include <QList>

namespace Corvick::PeoplePresentation {

// One entry per person id (the first occurrence's name wins), with the relationships and endpoints
// of every occurrence, sorted by name in code-point order; equal names keep the order met.
[[nodiscard]] QList<Person> merged(const QList<Project> &projects);

} // namespace Corvick::PeoplePresentation
