// Agent tool detection on this machine.
#include "CorvickCore/Agent/LocalAgentDetector.hpp"

#include "CorvickCore/Agent/AgentBinaries.hpp"
#include "CorvickCore/Process/Runner.hpp"

namespace Corvick {

LocalAgentDetector::LocalAgentDetector(QString home, LoginShell &shell)
    : m_home(std::move(home))
    , m_shell(&shell)
{
}

std::optional<QString> LocalAgentDetector::path(const QString &name, const std::optional<QString> &configured) const
{
    AgentBinaries::ShellLookup shell;
    if (m_shell)
        shell = [login = m_shell](const QString &tool) { return login->lookup(tool); };
    return AgentBinaries::path(name, configured, m_home.value_or(Runner::homeFolder()), shell);
}

} // namespace Corvick
