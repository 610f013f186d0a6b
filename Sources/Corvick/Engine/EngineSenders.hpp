// The senders of the program's channels as the engine's gateway uses them: the application
// senders over the real script runner, clipboard and URL opener, e-mail through the claude tool's
// Gmail tool, and the engine's phone-line client.
#pragma once

#include "Corvick/Engine/EngineParts.hpp"
#include "Corvick/Platform/Clipboard.hpp"
#include "Corvick/Platform/ScriptRunner.hpp"
#include "Corvick/Platform/UrlOpener.hpp"
#include "Corvick/Senders/AppSenders.hpp"

#include <functional>
#include <memory>

namespace Corvick {

class Store;

// The phone-line client of the moment (the one the engine's cycles use), none while the line is
// off or has no key; asked again for every send.
using CurrentPhoneLine = std::function<QCoro::Task<std::shared_ptr<PhoneLine>>()>;

// The phone line's send channel: the client `current` gives, when it can send.
[[nodiscard]] AppSenders::QuoProvider phoneLineSender(CurrentPhoneLine current);

// E-mail through the claude tool's Gmail send tool (`Agent::sendEmail`).
[[nodiscard]] AppSenders::EmailSend gmailThroughClaude();

// The application senders with the platform layers they point to, kept alive together.
class ApplicationSenders : public OutboundSender
{
public:
    // `store` must outlive the senders.
    ApplicationSenders(Store &store, AppSenders::QuoProvider quo);

    QCoro::Task<SendAttempt> send(SendRequest request, std::shared_ptr<GatewayToken> token) override;
    QCoro::Task<Reconciliation> reconcile(SendAttempt attempt, SendRequest request) override;
    [[nodiscard]] bool opensMailDrafts() const override { return m_senders.opensMailDrafts(); }
    [[nodiscard]] bool sendsThroughMessages() const override { return m_senders.sendsThroughMessages(); }

private:
    OsaScriptRunner m_scripts;
    SystemClipboard m_clipboard;
    DesktopUrlOpener m_opener;
    AppSenders m_senders;
};

} // namespace Corvick
