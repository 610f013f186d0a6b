// The platform layers' logging category, the core's interfaces and the application's Linux layers.
#pragma once

#include "CorvickCore/Support/Log.hpp"

namespace Corvick {

CORVICK_LOGGING_CATEGORY(platformLog, "corvick.platform")

} // namespace Corvick
