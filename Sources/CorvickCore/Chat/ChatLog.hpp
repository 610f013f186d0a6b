// The chat's logging category, the engine's and the panel's.
#pragma once

#include "CorvickCore/Support/Log.hpp"

namespace Corvick {

CORVICK_LOGGING_CATEGORY(chatLog, "corvick.chat")

} // namespace Corvick
