// The shell's logging category.
#include "Corvick/UI/Shell/ShellLog.hpp"

Q_LOGGING_CATEGORY(shellLog, "corvick.shell")
