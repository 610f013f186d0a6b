// Dictation's logging category: the speech engine, its audio and the voice controller.
#pragma once

#include "CorvickCore/Support/Log.hpp"

namespace Corvick {

CORVICK_LOGGING_CATEGORY(voiceLog, "corvick.voice")

} // namespace Corvick
