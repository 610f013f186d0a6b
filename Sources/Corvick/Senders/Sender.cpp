// Sending through Messages: the targets, the commands, the outcome watch and reconciliation.
#include "Corvick/Senders/Sender.hpp"

#include "Corvick/Readers/IMessageSource.hpp"
#include "Corvick/Readers/SourceDatabase.hpp"
#include "Corvick/Senders/AppleScriptText.hpp"
#include "CorvickCore/Support/OffMain.hpp"

#include <thread>

namespace Corvick {

namespace {

const QString kMessagesUnavailable = QStringLiteral("Messages isn't available on this computer.");

constexpr const char *kMaxMessageRow = "SELECT IFNULL(MAX(ROWID), 0) FROM message";
// Columns in braces are those a version of Messages may lack; each reads as its absent value there.
constexpr const char *kOneToOneChat =
    "SELECT guid FROM chat WHERE chat_identifier = ? AND {style|0} != 43 ORDER BY ROWID DESC LIMIT 1";
// Texts are compared in C++, not by SQL: Messages keeps some texts only in `attributedBody`.
constexpr const char *kWatchRows =
    "SELECT {m.text}, {m.attributedBody}, {m.error}, {m.is_sent} FROM message m JOIN chat_message_join j ON "
    "j.message_id=m.ROWID JOIN chat c ON c.ROWID=j.chat_id WHERE m.ROWID > ? AND m.is_from_me=1 AND "
    "c.chat_identifier=? ORDER BY m.ROWID DESC";
constexpr const char *kReconcileRows =
    "SELECT {m.text}, {m.attributedBody}, m.guid, {m.is_sent}, {m.error} FROM message m JOIN chat_message_join j ON "
    "j.message_id=m.ROWID JOIN chat c ON c.ROWID=j.chat_id WHERE m.is_from_me=1 AND c.chat_identifier=? AND "
    "m.date>=? ORDER BY m.ROWID DESC";

// A statement with the columns this chat.db has.
QByteArray messagesSql(SQLite &db, const char *sql)
{
    SourceDatabase::Columns columns(db);
    return columns.statement(sql, {{"m", "message"}, {"", "chat"}});
}

// The newest row whose text (or archived text) is `text`; rows come newest first.
const SQLRow *newestWithText(const QList<SQLRow> &rows, const QString &text)
{
    for (const SQLRow &row : rows) {
        if (IMessageSource::rowText(row.value(0), row.value(1)) == text)
            return &row;
    }
    return nullptr;
}

// Before the first command nothing has left, so a database failure is certain.
template <typename F> auto certain(F work)
{
    try {
        return work();
    } catch (const SendFailure &) {
        throw;
    } catch (const Error &error) {
        throw SendFailure(SendOutcome::failed, error.message());
    }
}

qint64 maxRow(SQLite &db)
{
    const QList<SQLRow> rows = db.rows(kMaxMessageRow);
    return rows.isEmpty() ? 0 : rows.first().value(0).intValue().value_or(0);
}

} // namespace

Sender::Sender(const ScriptRunner &scripts)
    : Sender(scripts, Watch())
{
}

Sender::Sender(const ScriptRunner &scripts, Watch watch)
    : m_scripts(scripts)
    , m_watch(watch)
{
}

QStringList Sender::commands(const QString &body, const QString &to, const std::optional<QString> &chatGUID)
{
    const QString send = QStringLiteral("tell application \"Messages\" to send ") + AppleScriptText::quoted(body) +
                         QStringLiteral(" to ");
    if (chatGUID)
        return {send + QStringLiteral("chat id ") + AppleScriptText::quoted(*chatGUID)};
    QStringList out;
    for (const char *service : {"iMessage", "SMS"})
        out.append(send + QStringLiteral("participant ") + AppleScriptText::quoted(to) +
                   QStringLiteral(" of (1st account whose service type = ") + QLatin1String(service) + u')');
    return out;
}

QCoro::Task<void> Sender::iMessage(SendRequest request, std::shared_ptr<GatewayToken> token) const
{
    token->redeem(request);
    // Copied before the first suspension: nothing of this object is read after it.
    const ScriptRunner *scripts = &m_scripts;
    const Watch watch = m_watch;
    const QString to = request.step.to;
    const QString body = request.step.body;
    if (!scripts->available())
        throw SendFailure(SendOutcome::failed, kMessagesUnavailable);

    SQLite db = certain([] { return SourceDatabase::open(IMessageSource::path()); });
    const std::optional<QString> chatGUID = certain([&] {
        const QList<SQLRow> rows = db.rows(messagesSql(db, kOneToOneChat).constData(), {to});
        return rows.isEmpty() ? std::nullopt : rows.first().value(0).string();
    });

    QString lastError = QStringLiteral("Messages didn't accept the send");
    // A named list, not a temporary in the loop head: GCC 12 ends such temporaries' lives at the
    // first suspension inside the loop.
    const QStringList targets = commands(body, to, chatGUID);
    for (const QString &command : targets) {
        const qint64 startRow = certain([&] { return maxRow(db); });
        // Tasks are named before they are awaited: GCC 12 destroys a temporary lambda inside a
        // co_await operand twice when the awaiting coroutine leaves the loop by a throw.
        QCoro::Task<ScriptResult> running = offMain([scripts, command] { return scripts->run(command); });
        const ScriptResult ran = co_await std::move(running);
        switch (ran.kind) {
        case ScriptResult::Kind::notRun:
            throw SendFailure(SendOutcome::failed, kMessagesUnavailable);
        case ScriptResult::Kind::interrupted:
            // It may have reached Messages: never try another target, leave it to reconciliation.
            throw CorvickError(QStringLiteral("Messages didn't finish the send. Check Messages before trying again."));
        case ScriptResult::Kind::failed:
            if (ran.errorMessage)
                lastError = *ran.errorMessage;
            continue;
        case ScriptResult::Kind::completed:
            break;
        }
        QCoro::Task<Outcome> watching =
            offMain([startRow, to, body, watch] { return outcome(startRow, to, body, watch); });
        const Outcome seen = co_await std::move(watching);
        switch (seen.kind) {
        case Outcome::Kind::sent:
            co_return;
        case Outcome::Kind::missing:
            throw CorvickError(QStringLiteral("Messages didn't record the text. Check Messages before trying again."));
        case Outcome::Kind::failed:
            lastError = QStringLiteral("Messages couldn't deliver it (error %1).").arg(seen.code);
            break;
        }
    }
    throw SendFailure(SendOutcome::failed, lastError);
}

Sender::Outcome Sender::outcome(qint64 after, const QString &handle, const QString &text, Watch watch)
{
    SQLite db = SourceDatabase::open(IMessageSource::path());
    const QByteArray watchRows = messagesSql(db, kWatchRows);
    for (int poll = 0; poll < watch.polls; ++poll) {
        std::this_thread::sleep_for(watch.interval);
        const QList<SQLRow> rows = db.rows(watchRows.constData(), {after, handle});
        const SQLRow *row = newestWithText(rows, text);
        if (!row)
            continue;
        if (const auto error = row->value(2).intValue(); error && *error != 0)
            return {Outcome::Kind::failed, *error};
        if (row->value(3).intValue() == std::optional<qint64>(1))
            return {Outcome::Kind::sent, 0};
    }
    return {Outcome::Kind::missing, 0};
}

Reconciliation Sender::reconcile(const SendAttempt &attempt, const SendRequest &request)
{
    SQLite db = SourceDatabase::open(IMessageSource::path());
    const double earliest = (SourceDatabase::referenceSeconds(attempt.at) - 2.0) * 1.0e9;
    const QList<SQLRow> rows = db.rows(messagesSql(db, kReconcileRows).constData(), {request.step.to, earliest});
    const SQLRow *row = newestWithText(rows, request.step.body);
    if (!row)
        return Reconciliation::stillUnknown();
    if (row->value(3).intValue() == std::optional<qint64>(1))
        return Reconciliation::accepted(row->value(2).string());
    if (const auto error = row->value(4).intValue(); error && *error != 0)
        return Reconciliation::notSent();
    return Reconciliation::stillUnknown();
}

} // namespace Corvick
