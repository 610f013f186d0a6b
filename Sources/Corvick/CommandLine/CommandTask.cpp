// The --task command mode.
#include "Corvick/CommandLine/CommandFrame.hpp"

namespace Corvick {

QCoro::Task<int> runTaskCommand(CommandContext &context)
{
    co_return reportNotAvailable(context);
}

} // namespace Corvick
