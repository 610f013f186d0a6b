// The work-app readers' shared logging category.
#pragma once

#include "CorvickCore/Support/Log.hpp"

namespace Corvick {

CORVICK_LOGGING_CATEGORY(sourceConnectorLog, "corvick.sourceconnector")

} // namespace Corvick
