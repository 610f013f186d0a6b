// The agents page: Claude Code and Codex, each found at its path or offered with its install
// command, and "Check again".
#pragma once

#include "Corvick/UI/Setup/SetupPage.hpp"

#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

namespace Corvick::Setup {

class AgentsViewModel : public SetupPage
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the setup flow")
    /// @brief {key, name, found, path, install, signIn} per tool.
    Q_PROPERTY(QVariantList agentCards READ agentCards NOTIFY agentCardsChanged)
    Q_PROPERTY(bool agentsMissing READ agentsMissing NOTIFY changed)

public:
    using SetupPage::SetupPage;

    [[nodiscard]] QVariantList agentCards() const { return shown(m_cards); }
    [[nodiscard]] bool agentsMissing() const { return m_paths.isEmpty(); }
    // The tools found, by key ("claude", "codex"), with their paths.
    [[nodiscard]] const QMap<QString, QString> &found() const { return m_paths; }

    /// @brief Looks again.
    Q_INVOKABLE void detectAgents();
    /// @brief Copies a tool's install command.
    Q_INVOKABLE void copyInstallCommand(const QString &tool);

    // The search, awaitable for tests.
    QCoro::Task<void> detectAgentsTask();

    void publish() override;

Q_SIGNALS:
    void agentCardsChanged();

private:
    [[nodiscard]] QVariantList computeCards() const;

    std::optional<QVariantList> m_cards;
    QMap<QString, QString> m_paths;
    bool m_detecting = false;
};

} // namespace Corvick::Setup
