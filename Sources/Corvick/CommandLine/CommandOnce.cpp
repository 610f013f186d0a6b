// The --once command mode.
#include "Corvick/CommandLine/CommandFrame.hpp"

namespace Corvick {

QCoro::Task<int> runOnceCommand(CommandContext &context)
{
    co_return reportNotAvailable(context);
}

} // namespace Corvick
