// The --scan command mode.
#include "Corvick/CommandLine/CommandFrame.hpp"

namespace Corvick {

QCoro::Task<int> runScanCommand(CommandContext &context)
{
    co_return reportNotAvailable(context);
}

} // namespace Corvick
