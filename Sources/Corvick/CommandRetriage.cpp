// The --retriage command mode.
#include "Corvick/CommandFrame.hpp"

namespace Corvick {

QCoro::Task<int> runRetriageCommand(CommandContext &context)
{
    co_return reportNotAvailable(context);
}

} // namespace Corvick
