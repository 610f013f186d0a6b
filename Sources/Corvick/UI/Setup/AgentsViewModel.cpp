// The agents page.
#include "Corvick/UI/Setup/AgentsViewModel.hpp"

#include "Corvick/UI/Setup/SetupViewModel.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/OffMain.hpp"

#include <QPointer>

namespace Corvick::Setup {

void AgentsViewModel::publish()
{
    Q_EMIT changed();
    if (replace(m_cards, computeCards()))
        Q_EMIT agentCardsChanged();
}

QVariantList AgentsViewModel::computeCards() const
{
    struct Tool
    {
        const char *key;
        const char *name;
        const char *package;
        const char *signIn;
    };
    static const Tool tools[] = {
        {"claude", "Claude Code", "@anthropic-ai/claude-code", "Run claude in a terminal to sign in."},
        {"codex", "Codex", "@openai/codex", "Run codex login in a terminal to sign in."},
    };
    QVariantList cards;
    for (const Tool &tool : tools) {
        const QString key = QString::fromLatin1(tool.key);
        cards.append(
            QVariantMap{{QStringLiteral("key"), key},
                        {QStringLiteral("name"), QString::fromLatin1(tool.name)},
                        {QStringLiteral("found"), m_paths.contains(key)},
                        {QStringLiteral("path"), m_paths.value(key)},
                        {QStringLiteral("install"), QStringLiteral("npm install -g ") + QLatin1String(tool.package)},
                        {QStringLiteral("signIn"), QString::fromLatin1(tool.signIn)}});
    }
    return cards;
}

void AgentsViewModel::detectAgents()
{
    QCoro::connect(detectAgentsTask(), this, [] {});
}

void AgentsViewModel::copyInstallCommand(const QString &tool)
{
    const std::shared_ptr<SetupDesktop> &desktop = m_flow.services().desktop;
    if (!desktop)
        return;
    for (const QVariant &card : computeCards()) {
        const QVariantMap map = card.toMap();
        if (map.value(QStringLiteral("key")).toString() == tool)
            desktop->copy(map.value(QStringLiteral("install")).toString());
    }
}

QCoro::Task<void> AgentsViewModel::detectAgentsTask()
{
    if (m_detecting)
        co_return;
    m_paths.clear();
    if (m_flow.demo()) {
        m_paths.insert(QStringLiteral("claude"), QStringLiteral("/usr/local/bin/claude"));
        m_flow.publish();
        co_return;
    }
    m_detecting = true;
    const Config config = m_flow.store().config();
    std::shared_ptr<const AgentDetecting> agents = m_flow.services().agents;
    const std::optional<QString> claude = config.claudePath;
    const std::optional<QString> codex = config.codexPath;
    QPointer<AgentsViewModel> self(this);
    // The search may ask the login shell: off the main thread.
    auto searching = offMain([agents, claude, codex] {
        QMap<QString, QString> found;
        if (const auto path = agents->path(QStringLiteral("claude"), claude))
            found.insert(QStringLiteral("claude"), *path);
        if (const auto path = agents->path(QStringLiteral("codex"), codex))
            found.insert(QStringLiteral("codex"), *path);
        return found;
    });
    QMap<QString, QString> found;
    try {
        found = co_await std::move(searching);
    } catch (const std::exception &) {
        // A search that fails finds nothing.
    }
    if (!self)
        co_return;
    m_detecting = false;
    m_paths = found;
    m_flow.publish();
}

} // namespace Corvick::Setup
