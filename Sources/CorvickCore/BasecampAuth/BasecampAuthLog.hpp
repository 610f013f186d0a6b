// The Basecamp sign-in's logging category.
#pragma once

#include "CorvickCore/Support/Log.hpp"

namespace Corvick {

CORVICK_LOGGING_CATEGORY(basecampAuthLog, "corvick.basecampauth")

} // namespace Corvick
