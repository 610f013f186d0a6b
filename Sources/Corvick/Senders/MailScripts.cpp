// The Mail scripts: their exact texts, running them off the main thread and reading their ends.
#include "Corvick/Senders/MailScripts.hpp"

#include "Corvick/Senders/AppleScriptText.hpp"
#include "CorvickCore/Support/OffMain.hpp"

#include <QStringList>

namespace Corvick {

namespace {

const QString kUnavailable = QStringLiteral("Mail isn't available on this computer.");

QString lines(std::initializer_list<std::pair<int, QString>> indented)
{
    QStringList out;
    for (const auto &[indent, text] : indented)
        out.append(QString(indent, u' ') + text);
    return out.join(u'\n');
}

QString q(const QString &value)
{
    return AppleScriptText::escaped(value);
}

// Runs one script that opens a window in Mail, off the main thread; `refused` is the sentence when
// Mail refuses without a message of its own.
QCoro::Task<void> openInMail(const ScriptRunner *scripts, QString script, QString refused)
{
    QCoro::Task<ScriptResult> running = offMain([scripts, script] { return scripts->run(script); });
    const ScriptResult ran = co_await std::move(running);
    switch (ran.kind) {
    case ScriptResult::Kind::completed:
        co_return;
    case ScriptResult::Kind::notRun:
        throw SendFailure(SendOutcome::failed, kUnavailable);
    case ScriptResult::Kind::interrupted:
        // Mail may have opened the window before the script was stopped.
        throw CorvickError(QStringLiteral("Mail didn't finish opening the email. Check Mail before trying again."));
    case ScriptResult::Kind::failed:
        throw SendFailure(SendOutcome::failed, ran.errorMessage.value_or(refused));
    }
    throw SendFailure(SendOutcome::failed, refused);
}

} // namespace

MailScripts::MailScripts(const ScriptRunner &scripts)
    : m_scripts(scripts)
{
}

QString MailScripts::replyScript(const QString &replyID, const QString &sender, const QString &body)
{
    return lines({
        {0, QStringLiteral("tell application \"Mail\"")},
        {4, QStringLiteral("set hits to (every message of inbox whose message id is \"") + q(replyID) +
                QStringLiteral("\")")},
        {4, QStringLiteral("if hits is {} then error \"Mail can't find this email in the inbox. Open it and reply "
                           "there.\"")},
        {4, QStringLiteral("set r to reply (item 1 of hits) opening window no")},
        {4, QStringLiteral("set sender of r to \"") + q(sender) + u'"'},
        {4, QStringLiteral("set content of r to \"") + q(body) + u'"'},
        {4, QStringLiteral("set visible of r to true")},
        {4, QStringLiteral("activate")},
        {0, QStringLiteral("end tell")},
    });
}

QString MailScripts::composeScript(const QString &sender, const QString &subject, const QString &body,
                                   const QString &to)
{
    return lines({
        {0, QStringLiteral("tell application \"Mail\"")},
        {4, QStringLiteral("set m to make new outgoing message with properties {sender:\"") + q(sender) +
                QStringLiteral("\", subject:\"") + q(subject) + QStringLiteral("\", content:\"") + q(body) +
                QStringLiteral("\", visible:true}")},
        {4, QStringLiteral("tell m to make new to recipient at end of to recipients with properties {address:\"") +
                q(to) + QStringLiteral("\"}")},
        {4, QStringLiteral("activate")},
        {0, QStringLiteral("end tell")},
    });
}

QCoro::Task<void> MailScripts::openReply(SendRequest request, std::shared_ptr<GatewayToken> token) const
{
    token->redeem(request);
    const ScriptRunner *scripts = &m_scripts;
    const QString replyID = request.mailReplyID.value_or(QString());
    if (replyID.isEmpty())
        throw SendFailure(SendOutcome::failed, QStringLiteral("This email has no Message-ID to reply to."));
    QCoro::Task<void> opening = openInMail(scripts, replyScript(replyID, request.step.sender, request.step.body),
                                           QStringLiteral("Mail didn't open the reply"));
    co_await std::move(opening);
}

QCoro::Task<void> MailScripts::compose(SendRequest request, std::shared_ptr<GatewayToken> token) const
{
    token->redeem(request);
    const ScriptRunner *scripts = &m_scripts;
    const Step &step = request.step;
    QCoro::Task<void> opening = openInMail(scripts, composeScript(step.sender, step.subject, step.body, step.to),
                                           QStringLiteral("Mail didn't open the message"));
    co_await std::move(opening);
}

MailSentLookup::MailSentLookup(const ScriptRunner &scripts, const Clock &clock)
    : m_scripts(scripts)
    , m_clock(clock)
{
}

qint64 MailSentLookup::window(const QDateTime &attemptAt, const QDateTime &now)
{
    // Integer division cuts the fraction toward zero, as the window wants.
    const qint64 seconds = attemptAt.msecsTo(now) / 1000 + 2;
    return seconds < 0 ? 0 : seconds;
}

QString MailSentLookup::lookupScript(const QString &sender, const QString &subject, const QString &body,
                                     const QString &to, qint64 seconds)
{
    return lines({
        {0, QStringLiteral("tell application \"Mail\"")},
        {4, QStringLiteral("repeat with a in accounts")},
        {8, QStringLiteral("if email addresses of a contains \"") + q(sender) + QStringLiteral("\" then")},
        {12, QStringLiteral("repeat with box in mailboxes of a")},
        {16, QStringLiteral("if name of box is in {\"Sent\", \"Sent Messages\", \"Sent Mail\"} then")},
        {20,
         QStringLiteral("repeat with m in (messages of box whose subject is \"") + q(subject) + QStringLiteral("\")")},
        {24, QStringLiteral("if (date sent of m) > ((current date) - ") + QString::number(seconds) +
                 QStringLiteral(") then")},
        {28, QStringLiteral("if content of m contains \"") + q(body) + QStringLiteral("\" then")},
        {32, QStringLiteral("repeat with r in to recipients of m")},
        {36, QStringLiteral("if address of r is \"") + q(to) + QStringLiteral("\" then return message id of m")},
        {32, QStringLiteral("end repeat")},
        {28, QStringLiteral("end if")},
        {24, QStringLiteral("end if")},
        {20, QStringLiteral("end repeat")},
        {16, QStringLiteral("end if")},
        {12, QStringLiteral("end repeat")},
        {8, QStringLiteral("end if")},
        {4, QStringLiteral("end repeat")},
        {4, QStringLiteral("return \"\"")},
        {0, QStringLiteral("end tell")},
    });
}

Reconciliation MailSentLookup::reconcile(const SendAttempt &attempt, const SendRequest &request) const
{
    const Step &step = request.step;
    const ScriptResult ran =
        m_scripts.run(lookupScript(step.sender, step.subject, step.body, step.to, window(attempt.at, m_clock.now())));
    switch (ran.kind) {
    case ScriptResult::Kind::notRun:
        return Reconciliation::stillUnknown();
    case ScriptResult::Kind::interrupted:
        throw CorvickError(QStringLiteral("Mail didn't finish looking in the Sent mailboxes."));
    case ScriptResult::Kind::failed:
        throw CorvickError(ran.errorOutput.isEmpty()
                               ? ran.errorMessage.value_or(QStringLiteral("Mail's search failed."))
                               : ran.errorOutput);
    case ScriptResult::Kind::completed:
        break;
    }
    if (ran.output.isEmpty())
        return Reconciliation::stillUnknown();
    return Reconciliation::accepted(ran.output);
}

} // namespace Corvick
