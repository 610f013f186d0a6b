// The routines that ship with the system, offered on the routines screen until the owner stores
// one with the same identifier.
#pragma once

#include "PolicyKit/Routine.hpp"

#include <QList>

namespace Corvick::RoutineLibrary {

// The six starters, each proposed with an empty version and no project; built once.
[[nodiscard]] const QList<PolicyKit::Routine> &starters();

} // namespace Corvick::RoutineLibrary
