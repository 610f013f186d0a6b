// The program's icon for its windows (title bar, task list, window switcher): the brand emblem,
// drawn at whatever size the desktop asks for.
#pragma once

#include <QIcon>

namespace Corvick::ProgramIcon {

[[nodiscard]] QIcon icon();

} // namespace Corvick::ProgramIcon
