// The engine's logging category and the one way it turns a caught failure into text.
#pragma once

#include "CorvickCore/Support/Log.hpp"

#include <QString>

#include <exception>

namespace Corvick {

CORVICK_LOGGING_CATEGORY(engineLog, "corvick.engine")

// The failure's own sentence (a core error's message, else what() of the exception).
[[nodiscard]] QString describeError(const std::exception_ptr &error);
// Whether the error is a tool that ran into its time limit (RunTimedOut).
[[nodiscard]] bool isTimeOut(const std::exception_ptr &error);

} // namespace Corvick
