#include "Corvick/Engine/EngineSenders.hpp"

#include "CorvickCore/AgentPlan/AgentEmail.hpp"

namespace Corvick {

namespace {
QCoro::Task<std::shared_ptr<PhoneLineSend>> sendingLine(CurrentPhoneLine current)
{
    QCoro::Task<std::shared_ptr<PhoneLine>> asking = current();
    const std::shared_ptr<PhoneLine> line = co_await std::move(asking);
    // Only the real client sends; a line that cannot send counts as no sender.
    co_return std::dynamic_pointer_cast<PhoneLineSend>(line);
}
} // namespace

AppSenders::QuoProvider phoneLineSender(CurrentPhoneLine current)
{
    return [current = std::move(current)] { return sendingLine(current); };
}

AppSenders::EmailSend gmailThroughClaude()
{
    return [](const SendRequest &request, GatewayToken &token, const Config &config, const QString &home) {
        return Agent::sendEmail(request, token, config, home);
    };
}

namespace {
AppSenders::Channels channelsOf(const ScriptRunner &scripts, Clipboard &clipboard, UrlOpener &opener,
                                AppSenders::QuoProvider quo)
{
    AppSenders::Channels channels;
    channels.scripts = &scripts;
    channels.clipboard = &clipboard;
    channels.opener = &opener;
    channels.quo = std::move(quo);
    channels.gmail = gmailThroughClaude();
    return channels;
}
} // namespace

ApplicationSenders::ApplicationSenders(Store &store, AppSenders::QuoProvider quo)
    : m_senders(store, channelsOf(m_scripts, m_clipboard, m_opener, std::move(quo)))
{
}

QCoro::Task<SendAttempt> ApplicationSenders::send(SendRequest request, std::shared_ptr<GatewayToken> token)
{
    QCoro::Task<SendAttempt> sent = m_senders.send(std::move(request), std::move(token));
    co_return co_await std::move(sent);
}

QCoro::Task<Reconciliation> ApplicationSenders::reconcile(SendAttempt attempt, SendRequest request)
{
    QCoro::Task<Reconciliation> answer = m_senders.reconcile(std::move(attempt), std::move(request));
    co_return co_await std::move(answer);
}

} // namespace Corvick
