// The --once command mode.
#include "Corvick/CommandFrame.hpp"

namespace Corvick {

QCoro::Task<int> runOnceCommand(CommandContext &context)
{
    co_return reportNotAvailable(context);
}

} // namespace Corvick
