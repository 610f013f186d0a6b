// The readers' logging category.
#pragma once

#include "CorvickCore/Support/Log.hpp"

namespace Corvick {

CORVICK_LOGGING_CATEGORY(readersLog, "corvick.readers")

} // namespace Corvick
