// Agent tool detection on this machine.
#include "CorvickCore/Presenters/LocalAgentDetector.hpp"

#include "CorvickCore/Agent/AgentBinaries.hpp"
#include "CorvickCore/Process/Runner.hpp"

namespace Corvick {

std::optional<QString> LocalAgentDetector::path(const QString &name, const std::optional<QString> &configured) const
{
    return AgentBinaries::path(name, configured, Runner::homeFolder());
}

} // namespace Corvick
