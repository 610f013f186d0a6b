// The engine's logging category and the one way it turns a caught failure into text.
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>

namespace Corvick {

Q_DECLARE_LOGGING_CATEGORY(engineLog)

// The failure's own sentence (a core error's message, else what() of the exception).
[[nodiscard]] QString describeError(const std::exception_ptr &error);

} // namespace Corvick
