// The --do command mode.
#include "Corvick/CommandLine/CommandFrame.hpp"

namespace Corvick {

QCoro::Task<int> runDoCommand(CommandContext &context)
{
    co_return reportNotAvailable(context);
}

} // namespace Corvick
