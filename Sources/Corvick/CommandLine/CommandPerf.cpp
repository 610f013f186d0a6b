// The --perf command mode.
#include "Corvick/CommandLine/CommandFrame.hpp"

namespace Corvick {

QCoro::Task<int> runPerfCommand(CommandContext &context)
{
    co_return reportNotAvailable(context);
}

} // namespace Corvick
