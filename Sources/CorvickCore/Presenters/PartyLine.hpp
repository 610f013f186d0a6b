// The one-line list of who is on a job, for the Today rows.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"

#include <QString>

namespace Corvick::PartyLine {

// "Ana · tenant, Bo · vendor, +3 lead": the first two active parties with their roles, then the
// count of the others and the third one's role. `projects` is not consulted.
[[nodiscard]] QString text(const Loop &loop, const ProjectIndex &projects);

} // namespace Corvick::PartyLine
