// The gateway's sender for every channel the application reaches: Messages, the phone line, Gmail
// through the claude tool, Mail drafts, and copy-and-open for Slack and Basecamp. It picks the
// channel of a request, checks the channel's preconditions, calls it and writes the receipt.
#pragma once

#include "Corvick/Platform/Clipboard.hpp"
#include "Corvick/Platform/ScriptRunner.hpp"
#include "Corvick/Platform/UrlOpener.hpp"
#include "Corvick/Senders/MailScripts.hpp"
#include "Corvick/Senders/Sender.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Gateway/OutboundSender.hpp"
#include "CorvickCore/Gateway/PhoneLineSend.hpp"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace Corvick {

class Store;

class AppSenders : public OutboundSender
{
public:
    // The phone line of the moment: nothing while it is off or has no key. Asked on every use; it
    // may read the key from the secret store first.
    using QuoProvider = std::function<QCoro::Task<std::shared_ptr<PhoneLineSend>>()>;
    // One e-mail through the claude tool's Gmail send tool: redeems the token, blocks until the
    // tool has ended and returns the message id (`request`, `token`, the configuration, the data
    // folder).
    using EmailSend = std::function<QString(const SendRequest &, GatewayToken &, const Config &, const QString &)>;

    struct Channels
    {
        // Runs the Messages and Mail scripts; must outlive the senders.
        const ScriptRunner *scripts = nullptr;
        Clipboard *clipboard = nullptr;
        UrlOpener *opener = nullptr;
        QuoProvider quo;
        EmailSend gmail;
        // How the Messages sender watches for its outcome.
        Sender::Watch watch;
    };

    // `store`, and everything `channels` points to, must outlive the senders.
    AppSenders(Store &store, Channels channels);

    // Call on the main thread. Throws SendFailure "failed" with the route's sentence when a
    // precondition fails (the token then stays unspent); a channel's failure passes on unchanged.
    QCoro::Task<SendAttempt> send(SendRequest request, std::shared_ptr<GatewayToken> token) override;
    // copy-and-open: notSent; e-mail: the Sent-mailbox lookup; Messages; else the phone line, or
    // stillUnknown without one.
    QCoro::Task<Reconciliation> reconcile(SendAttempt attempt, SendRequest request) override;
    // Mail drafts open through Mail's scripts: only where the script runner is installed.
    [[nodiscard]] bool opensMailDrafts() const override;
    // Messages is driven by its scripts: only where the script runner is installed.
    [[nodiscard]] bool sendsThroughMessages() const override;

private:
    // The phone line's client asked for now; none without a provider.
    QCoro::Task<std::shared_ptr<PhoneLineSend>> phoneLine() const;
    [[nodiscard]] SendAttempt accepted(const Step &step, std::optional<QString> providerID) const;
    // The URL copy-and-open may open for the step, or nothing when a precondition fails.
    [[nodiscard]] std::optional<QUrl> openableURL(const SendRequest &request) const;

    Store &m_store;
    Channels m_channels;
    Sender m_messages;
    MailScripts m_mail;
    MailSentLookup m_sentLookup;
};

} // namespace Corvick
