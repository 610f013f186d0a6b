// The --index-vault command mode.
#include "Corvick/CommandFrame.hpp"

namespace Corvick {

QCoro::Task<int> runIndexVaultCommand(CommandContext &context)
{
    co_return reportNotAvailable(context);
}

} // namespace Corvick
