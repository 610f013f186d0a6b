// Routing one send to its channel, the routes' preconditions, copy-and-open and the receipts.
#include "Corvick/Senders/AppSenders.hpp"

#include "CorvickCore/Gateway/ApprovalGate.hpp"
#include "CorvickCore/Gateway/SendRoute.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/OffMain.hpp"

#include <algorithm>

namespace Corvick {

namespace {

[[noreturn]] void refuse(const char *sentence)
{
    throw SendFailure(SendOutcome::failed, QString::fromUtf8(sentence));
}

} // namespace

AppSenders::AppSenders(Store &store, Channels channels)
    : m_store(store)
    , m_channels(std::move(channels))
    , m_messages(*m_channels.scripts, m_channels.watch)
    , m_mail(*m_channels.scripts)
    , m_sentLookup(*m_channels.scripts, store.clock())
{
}

QCoro::Task<std::shared_ptr<PhoneLineSend>> AppSenders::phoneLine() const
{
    if (!m_channels.quo)
        co_return std::shared_ptr<PhoneLineSend>();
    QCoro::Task<std::shared_ptr<PhoneLineSend>> asking = m_channels.quo();
    co_return co_await std::move(asking);
}

SendAttempt AppSenders::accepted(const Step &step, std::optional<QString> providerID) const
{
    SendAttempt attempt;
    attempt.id = Text::newIdentifier();
    attempt.stepID = step.id;
    attempt.revision = step.revision;
    attempt.providerID = std::move(providerID);
    attempt.outcome = SendOutcome::accepted;
    attempt.at = m_store.clock().now();
    return attempt;
}

bool AppSenders::opensMailDrafts() const
{
    return m_channels.scripts && m_channels.scripts->available();
}

bool AppSenders::sendsThroughMessages() const
{
    return m_channels.scripts && m_channels.scripts->available();
}

std::optional<QUrl> AppSenders::openableURL(const SendRequest &request) const
{
    const Step &step = request.step;
    if (request.action != u"draft" || !step.loopID)
        return std::nullopt;
    const QList<Loop> &jobs = m_store.loops();
    const auto job =
        std::find_if(jobs.cbegin(), jobs.cend(), [&](const Loop &loop) { return loop.id == *step.loopID; });
    if (job == jobs.cend() || stepChannel(job->source) != step.channel)
        return std::nullopt;
    const QUrl url(job->openURL, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    // Only the job's own application: a Slack link, or a page of Basecamp's web host.
    const ChannelTraits &channel = traits(step.channel);
    if (!channel.answeredInItsApp || url.scheme() != QStringView(channel.linkScheme))
        return std::nullopt;
    if (*channel.linkHost != u'\0' && url.host() != QStringView(channel.linkHost))
        return std::nullopt;
    return url;
}

QCoro::Task<SendAttempt> AppSenders::send(SendRequest request, std::shared_ptr<GatewayToken> token)
{
    const Step step = request.step;
    switch (routeOf(request)) {
    case SendRoute::messages: {
        if (step.channel != Channel::text || step.sender != u"imessage")
            refuse("Sender isn't configured.");
        QCoro::Task<void> sending = m_messages.iMessage(request, token);
        co_await std::move(sending);
        co_return accepted(step, std::nullopt);
    }
    case SendRoute::quo: {
        const QList<Conversation> &conversations = m_store.conversations();
        const bool lineKnown = std::any_of(conversations.cbegin(), conversations.cend(), [&](const Conversation &c) {
            return c.channel == Source::quo && c.account == step.sender &&
                   (c.id == step.conversationID || step.newRecipient == true);
        });
        if (!lineKnown)
            refuse("Check the Quo line.");
        QCoro::Task<std::shared_ptr<PhoneLineSend>> asking = phoneLine();
        const std::shared_ptr<PhoneLineSend> line = co_await std::move(asking);
        if (!line)
            refuse("Quo sender isn't configured; enter the Quo API key in Settings.");
        QCoro::Task<std::optional<QString>> sending = line->send(request, token);
        std::optional<QString> providerID = co_await std::move(sending);
        co_return accepted(step, std::move(providerID));
    }
    case SendRoute::gmail: {
        Config config = m_store.config();
        // Exact text on purpose: an address that only differs in case fails safe, into Mail.
        if (!config.myEmails.contains(step.sender) || !m_channels.gmail)
            refuse("Open this email in Mail and send it there.");
        QCoro::Task<QString> sending =
            offMain([gmail = m_channels.gmail, request, token, config = std::move(config), home = m_store.home()] {
                return gmail(request, *token, config, home);
            });
        QString providerID = co_await std::move(sending);
        co_return accepted(step, std::move(providerID));
    }
    case SendRoute::mailCompose: {
        if (step.channel != Channel::email)
            refuse("Only Mail drafts can be opened.");
        QCoro::Task<void> opening =
            request.mailReplyID ? m_mail.openReply(request, token) : m_mail.compose(request, token);
        co_await std::move(opening);
        co_return accepted(step, std::nullopt);
    }
    case SendRoute::openInApp: {
        const std::optional<QUrl> url = openableURL(request);
        if (!url)
            refuse("Open this conversation in the app.");
        token->redeem(request);
        if (!m_channels.clipboard->setText(step.body) || !m_channels.opener->open(*url))
            refuse("Couldn't copy and open the conversation.");
        co_return accepted(step, std::nullopt);
    }
    }
    refuse("Sender isn't configured.");
}

QCoro::Task<Reconciliation> AppSenders::reconcile(SendAttempt attempt, SendRequest request)
{
    if (routeOf(request) == SendRoute::openInApp)
        co_return Reconciliation::notSent();
    if (request.step.channel == Channel::email) {
        const MailSentLookup *lookup = &m_sentLookup;
        QCoro::Task<Reconciliation> looking =
            offMain([lookup, attempt, request] { return lookup->reconcile(attempt, request); });
        co_return co_await std::move(looking);
    }
    if (request.step.sender == u"imessage") {
        QCoro::Task<Reconciliation> looking =
            offMain([attempt, request] { return Sender::reconcile(attempt, request); });
        co_return co_await std::move(looking);
    }
    QCoro::Task<std::shared_ptr<PhoneLineSend>> asking = phoneLine();
    const std::shared_ptr<PhoneLineSend> line = co_await std::move(asking);
    if (!line)
        co_return Reconciliation::stillUnknown();
    QCoro::Task<Reconciliation> looking = line->reconcile(std::move(attempt), std::move(request));
    co_return co_await std::move(looking);
}

} // namespace Corvick
