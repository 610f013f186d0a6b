// Where the claude or codex tool lives on this machine, for the setup and settings screens.
#pragma once

#include <QString>
#include <optional>

namespace Corvick {

class LoginShell;

class AgentDetecting
{
public:
    virtual ~AgentDetecting() = default;
    // The tool's path, or nothing when it is found nowhere.
    [[nodiscard]] virtual std::optional<QString> path(const QString &name,
                                                      const std::optional<QString> &configured) const = 0;
};

class LocalAgentDetector final : public AgentDetecting
{
public:
    // The agent runner's search: the configured path when it is usable, then the usual folders and
    // the login shell, from the owner's home folder ($HOME, else the account's).
    LocalAgentDetector() = default;
    // The same search from `home`, asking `shell` (which must outlive the detector) last.
    LocalAgentDetector(QString home, LoginShell &shell);

    [[nodiscard]] std::optional<QString> path(const QString &name,
                                              const std::optional<QString> &configured) const override;

private:
    std::optional<QString> m_home;
    LoginShell *m_shell = nullptr;
};

} // namespace Corvick
