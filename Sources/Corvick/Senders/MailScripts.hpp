// Driving Mail by AppleScript for an approved e-mail: a reply or a new message opened filled in for
// the owner to send, and the later look into the Sent mailboxes for a send whose outcome stayed
// unknown. Mail never sends anything by itself.
#pragma once

#include "Corvick/Platform/ScriptRunner.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Gateway/GatewayToken.hpp"
#include "CorvickCore/Gateway/OutboundSender.hpp"
#include "CorvickCore/Support/Clock.hpp"

#include <QDateTime>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace Corvick {

// Opens drafts in Mail. `scripts` must outlive every call started through it.
class MailScripts
{
public:
    explicit MailScripts(const ScriptRunner &scripts);

    // Opens a reply to the inbox message whose Message-ID is `request.mailReplyID`, with the step's
    // sender and body. Redeems `token` first. Throws SendFailure "failed" when nothing was opened; a
    // script stopped before its end throws a plain CorvickError (it may have opened the reply).
    // Call it on the main thread; the script runs off it.
    [[nodiscard]] QCoro::Task<void> openReply(SendRequest request, std::shared_ptr<GatewayToken> token) const;
    // Opens a new message with the step's sender, subject, body and recipient; as `openReply`.
    [[nodiscard]] QCoro::Task<void> compose(SendRequest request, std::shared_ptr<GatewayToken> token) const;

    // The script sources, every value escaped.
    [[nodiscard]] static QString replyScript(const QString &replyID, const QString &sender, const QString &body);
    [[nodiscard]] static QString composeScript(const QString &sender, const QString &subject, const QString &body,
                                               const QString &to);

private:
    const ScriptRunner &m_scripts;
};

// Whether the owner has sent a Mail draft since: a message in a Sent mailbox of the sender's
// account with the step's subject, body and recipient, sent inside the window.
class MailSentLookup
{
public:
    MailSentLookup(const ScriptRunner &scripts, const Clock &clock = Clock::system());

    // Blocking. `accepted` with the Message-ID when found, else `stillUnknown` (also when scripts
    // cannot run here); never `notSent`, since a draft not yet sent may still be. Throws
    // CorvickError when the search fails or is stopped.
    [[nodiscard]] Reconciliation reconcile(const SendAttempt &attempt, const SendRequest &request) const;

    // Whole seconds from the attempt to now, plus 2; never negative.
    [[nodiscard]] static qint64 window(const QDateTime &attemptAt, const QDateTime &now);
    [[nodiscard]] static QString lookupScript(const QString &sender, const QString &subject, const QString &body,
                                              const QString &to, qint64 seconds);

private:
    const ScriptRunner &m_scripts;
    const Clock &m_clock;
};

} // namespace Corvick
