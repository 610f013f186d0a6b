// The --demo-seed command mode.
#include "Corvick/CommandLine/CommandFrame.hpp"

namespace Corvick {

QCoro::Task<int> runDemoSeedCommand(CommandContext &context)
{
    co_return reportNotAvailable(context);
}

} // namespace Corvick
