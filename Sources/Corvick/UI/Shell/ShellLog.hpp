// The shell's logging category.
#pragma once

#include "CorvickCore/Support/Log.hpp"

namespace Corvick {

CORVICK_LOGGING_CATEGORY(shellLog, "corvick.shell")

} // namespace Corvick
