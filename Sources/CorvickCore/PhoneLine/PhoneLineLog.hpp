// The phone line's logging category.
#pragma once

#include "CorvickCore/Support/Log.hpp"

namespace Corvick {

CORVICK_LOGGING_CATEGORY(phoneLineLog, "corvick.phoneline")

} // namespace Corvick
