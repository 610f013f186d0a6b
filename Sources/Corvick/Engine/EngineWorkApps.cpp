// The cycle's work-app step.
#include "Corvick/Engine/EngineCycle.hpp"

namespace Corvick {

QCoro::Task<void> Engine::readWorkApps(Cycle &cycle)
{
    Q_UNUSED(cycle);
    co_return;
}

} // namespace Corvick
