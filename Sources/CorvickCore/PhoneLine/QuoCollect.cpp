// The phone line's conversations: what is new since the cursors, and the conversation builder
// shared with the history scan.
#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/PhoneLine/PhoneLineLog.hpp"
#include "CorvickCore/PhoneLine/QuoSource.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/OffMain.hpp"
#include "CorvickCore/Support/Owner.hpp"

#include <QSet>

#include <algorithm>

namespace Corvick {

namespace {

constexpr qsizetype kKeptWithoutHistory = 15;

QString shownText(const std::optional<QString> &text)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("[media]") : trimmed;
}

// The largest timestamp text of the items that parse as times; an item whose time does not parse
// names its conversation but never moves a cursor.
template <typename T> std::optional<QString> newestParsable(const QList<T> &items)
{
    std::optional<QString> newest;
    for (const T &item : items) {
        if (!Fmt::parseISO(item.createdAt))
            continue;
        if (!newest || Text::compareUtf8(item.createdAt, *newest) > 0)
            newest = item.createdAt;
    }
    return newest;
}

// The ids read at `cursor`'s second: the new items there and, when the cursor stayed where it
// was, those read there before.
template <typename T>
QStringList atCursor(const QuoSource::Newest<T> &read, const std::optional<QString> &cursor,
                     const std::optional<QString> &before, const std::optional<QStringList> &seenBefore)
{
    QStringList ids;
    if (!cursor)
        return ids;
    if (cursor == before) {
        ids = seenBefore.value_or(QStringList());
        for (const QString &id : read.readAtAfter)
            if (!ids.contains(id))
                ids.append(id);
    }
    for (const T &item : read.items)
        if (item.createdAt == *cursor && !ids.contains(item.id))
            ids.append(item.id);
    return ids;
}

// Appends `ref` to `refs` the first time it is met.
void addOnce(QList<Quo::Ref> &refs, QSet<Quo::Ref> &named, const std::optional<Quo::Ref> &ref)
{
    if (ref && !named.contains(*ref)) {
        named.insert(*ref);
        refs.append(*ref);
    }
}

// What a call's summary adds to its entry: the summary once completed, the next steps whenever
// they are there.
QString summaryWords(const Quo::Call &call)
{
    if (!call.summary)
        return {};
    QString words;
    const Quo::Call::Summary &summary = *call.summary;
    if (summary.status == QStringLiteral("completed") && summary.summary && !summary.summary->isEmpty())
        words += QStringLiteral(". Summary: ") + summary.summary->join(QLatin1Char(' '));
    if (summary.nextSteps && !summary.nextSteps->isEmpty())
        words += QStringLiteral(" Next steps: ") + summary.nextSteps->join(QLatin1Char(' '));
    return words;
}

bool answered(const Quo::Call &call)
{
    return call.status == u"completed" && call.duration && *call.duration > 0;
}

constexpr qint64 kWaitForWordsSeconds = 24 * 60 * 60;
constexpr qint64 kFirstRereadSeconds = 60;

// A waiting call is read again once the time since its last read is at least the time from the
// call to that read (and at least a minute): about a dozen reads over its day.
bool dueAgain(const QuoSource::Waiting &waiting, const QDateTime &created, const QDateTime &now)
{
    const qint64 waited = std::max(kFirstRereadSeconds, created.secsTo(waiting.readAt));
    return waiting.readAt.secsTo(now) >= waited;
}

} // namespace

QString QuoSource::keyOf(const Quo::Msg &message)
{
    return QStringLiteral("quo-message:") + message.id;
}

QString QuoSource::keyOf(const Quo::Call &call)
{
    return QStringLiteral("quo-call:") + call.id;
}

bool QuoSource::awaitsWords(const Quo::Call &call)
{
    if (answered(call))
        return !call.summary || call.summary->status != QStringLiteral("completed");
    if (call.direction == u"outgoing")
        return false;
    return !call.voicemail || call.voicemail->transcript.value_or(QString()).trimmed().isEmpty();
}

Entry QuoSource::messageEntry(const Quo::Msg &message, const QDateTime &at)
{
    Entry entry;
    entry.at = at;
    entry.key = keyOf(message);
    entry.text = shownText(message.text);
    if (message.direction == u"incoming") {
        entry.who = Entry::Who::them;
        return entry;
    }
    entry.who = Entry::Who::me;
    if (message.status == u"sent" || message.status == u"delivered") {
        entry.handles = !message.to || message.to->size() <= 1;
        return entry;
    }
    const bool notDelivered = message.status == u"undelivered" || message.status == u"failed";
    entry.text +=
        QStringLiteral(" [") + (notDelivered ? QStringLiteral("not delivered") : message.status) + QLatin1Char(']');
    return entry;
}

Entry QuoSource::callEntry(const Quo::Call &call, const QDateTime &at, const QString &ownerFirst)
{
    Entry entry;
    entry.at = at;
    entry.key = keyOf(call);
    if (call.direction == u"outgoing") {
        entry.who = Entry::Who::me;
        entry.handles = true;
        // The summary of a call the owner made holds the other side's words as much as one they took.
        entry.text =
            ownerFirst + QStringLiteral(" called them (") + call.status + QLatin1Char(')') + summaryWords(call);
        return entry;
    }
    if (answered(call)) {
        entry.who = Entry::Who::call;
        entry.handles = true;
        entry.text = QStringLiteral("Incoming call answered, ") + QString::number(*call.duration) + QLatin1Char('s') +
                     summaryWords(call);
        return entry;
    }
    entry.who = Entry::Who::them;
    const QString transcript = call.voicemail ? call.voicemail->transcript.value_or(QString()) : QString();
    entry.text = transcript.isEmpty() ? QStringLiteral("Missed call, no voicemail")
                                      : QStringLiteral("Missed call. Voicemail: ") + transcript;
    return entry;
}

std::optional<ThreadCtx> QuoSource::buildThread(const Quo::Ref &ref, const QList<Quo::Msg> &messages,
                                                const QList<Quo::Call> &calls, bool keepAll,
                                                const QMap<QString, LineInfo> &lines, const QString &webURL,
                                                const std::optional<QString> &contactName, const QString &ownerFirst,
                                                const QSet<QString> &kept)
{
    QList<Entry> entries;
    for (const Quo::Msg &message : messages) {
        if (message.phoneNumberId != ref.lineId)
            continue;
        // A text someone else sent to the line and to this party together (a group text) is that
        // sender's: it is kept once, in the sender's conversation, never here as this party's words.
        if (message.direction == u"incoming" && message.from && *message.from != ref.phone)
            continue;
        if (const std::optional<QDateTime> at = Fmt::parseISO(message.createdAt))
            entries.append(messageEntry(message, *at));
    }
    for (const Quo::Call &call : calls) {
        if (call.phoneNumberId != ref.lineId)
            continue;
        if (const std::optional<QDateTime> at = Fmt::parseISO(call.createdAt))
            entries.append(callEntry(call, *at, ownerFirst));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.at < b.at; });
    if (!keepAll && entries.size() > kKeptWithoutHistory) {
        // The latest 15, and every earlier one the caller must not lose (new since the last read).
        QList<Entry> latest;
        const qsizetype from = entries.size() - kKeptWithoutHistory;
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (i >= from || (entries[i].key && kept.contains(*entries[i].key)))
                latest.append(std::move(entries[i]));
        entries = std::move(latest);
    }
    if (entries.isEmpty())
        return std::nullopt;

    ThreadCtx thread;
    thread.id = Conversation::phoneLineThreadID(ref.lineId, ref.phone);
    thread.source = Source::quo;
    thread.contact = contactName.value_or(Fmt::phone(ref.phone));
    thread.handle = ref.phone;
    const auto line = lines.constFind(ref.lineId);
    if (line != lines.constEnd())
        thread.line = line->name;
    thread.lineId = ref.lineId;
    thread.isGroup = false;
    thread.openURL = webURL;
    thread.entries = std::move(entries);
    return thread;
}

std::optional<Quo::Ref> QuoSource::refOf(const Quo::Msg &message)
{
    if (!message.phoneNumberId)
        return std::nullopt;
    if (message.direction == u"incoming")
        return message.from ? std::optional(Quo::Ref{*message.phoneNumberId, *message.from}) : std::nullopt;
    if (message.direction == u"outgoing" && message.to && message.to->size() == 1)
        return Quo::Ref{*message.phoneNumberId, message.to->first()};
    return std::nullopt;
}

std::optional<Quo::Ref> QuoSource::refOf(const Quo::Call &call, const QMap<QString, LineInfo> &lines)
{
    if (!call.phoneNumberId)
        return std::nullopt;
    const std::optional<QString> party = otherParty(call, lines);
    return party ? std::optional(Quo::Ref{*call.phoneNumberId, *party}) : std::nullopt;
}

QuoSource::History QuoSource::historyFor(const Quo::Ref &ref, const History &history,
                                         const QMap<QString, LineInfo> &lines)
{
    History own;
    for (const Quo::Msg &message : history.messages) {
        if (message.from == ref.phone || (message.to && message.to->contains(ref.phone)))
            own.messages.append(message);
    }
    for (const Quo::Call &call : history.calls) {
        if (otherParty(call, lines) == ref.phone)
            own.calls.append(call);
    }
    return own;
}

QCoro::Task<std::optional<ThreadCtx>> QuoSource::build(Quo::Ref ref, QList<Quo::Msg> messages, QList<Quo::Call> calls,
                                                       bool keepAll, std::shared_ptr<ContactNames> contacts,
                                                       QSet<QString> kept)
{
    // Off the main thread: the name lookup may read the address books.
    QCoro::Task<std::optional<ThreadCtx>> built =
        offMain([ref, messages = std::move(messages), calls = std::move(calls), keepAll, lines = m_lines,
                 webURL = m_webURL, contacts, kept = std::move(kept)] {
            const std::optional<QString> name = contacts ? contacts->name(ref.phone) : std::nullopt;
            return buildThread(ref, messages, calls, keepAll, lines, webURL, name, Owner::first(), kept);
        });
    co_return co_await std::move(built);
}

QCoro::Task<QuoSource::History> QuoSource::conversationItems(Quo::Ref ref, ConnectorKit::CancelToken cancel)
{
    const QString limit = QString::number(kKeptWithoutHistory);
    const QMap<QString, QString> from{{QStringLiteral("from"), ref.phone}, {QStringLiteral("limit"), limit}};
    const QMap<QString, QString> to{{QStringLiteral("to"), ref.phone}, {QStringLiteral("limit"), limit}};
    const QMap<QString, QString> withParty{{QStringLiteral("participant"), ref.phone},
                                           {QStringLiteral("include"), QStringLiteral("summary,voicemail")},
                                           {QStringLiteral("limit"), limit}};
    History items;
    QCoro::Task<Quo::Page<Quo::Msg>> readFrom = get<Quo::Msg>(QStringLiteral("/messages"), from, cancel);
    const Quo::Page<Quo::Msg> fromPage = co_await std::move(readFrom);
    items.messages = fromPage.data;
    QCoro::Task<Quo::Page<Quo::Msg>> readTo = get<Quo::Msg>(QStringLiteral("/messages"), to, cancel);
    const Quo::Page<Quo::Msg> toPage = co_await std::move(readTo);
    items.messages += toPage.data;
    QCoro::Task<Quo::Page<Quo::Call>> readCalls = get<Quo::Call>(QStringLiteral("/calls"), withParty, cancel);
    const Quo::Page<Quo::Call> callPage = co_await std::move(readCalls);
    items.calls = callPage.data;
    co_return items;
}

QCoro::Task<std::optional<ThreadCtx>> QuoSource::thread(Quo::Ref ref, std::shared_ptr<ContactNames> contacts,
                                                        std::optional<History> history,
                                                        ConnectorKit::CancelToken cancel)
{
    QList<Quo::Msg> messages;
    QList<Quo::Call> calls;
    if (history) {
        History own = historyFor(ref, *history, m_lines);
        messages = std::move(own.messages);
        calls = std::move(own.calls);
    } else {
        QCoro::Task<History> read = conversationItems(ref, cancel);
        History own = co_await std::move(read);
        messages = std::move(own.messages);
        calls = std::move(own.calls);
    }
    QCoro::Task<std::optional<ThreadCtx>> built =
        build(std::move(ref), std::move(messages), std::move(calls), history.has_value(), std::move(contacts));
    co_return co_await std::move(built);
}

QCoro::Task<QuoSource::Result> QuoSource::collect(std::optional<QString> msgCursor, std::optional<QString> callCursor,
                                                  std::optional<QDateTime> since,
                                                  std::shared_ptr<ContactNames> contacts, std::optional<Seen> seen,
                                                  QList<Waiting> waiting, QDateTime now,
                                                  ConnectorKit::CancelToken cancel)
{
    if (m_lines.isEmpty()) {
        QCoro::Task<void> load = loadLines(cancel);
        co_await std::move(load);
    }
    const std::optional<QString> sinceText = since ? std::optional(Fmt::iso(*since)) : std::nullopt;

    // Without a cursor the start is the since-text, and nothing at its second was read yet.
    const std::optional<QString> msgAfter = msgCursor ? msgCursor : sinceText;
    const std::optional<QString> callAfter = callCursor ? callCursor : sinceText;
    const std::optional<QStringList> msgSeen =
        msgCursor ? (seen ? std::optional(seen->messages) : std::nullopt) : std::optional(QStringList());
    const std::optional<QStringList> callSeen =
        callCursor ? (seen ? std::optional(seen->calls) : std::nullopt) : std::optional(QStringList());
    QCoro::Task<Newest<Quo::Msg>> readMessages =
        newest<Quo::Msg>(QStringLiteral("/messages"), msgAfter, {}, cancel, msgSeen);
    const Newest<Quo::Msg> messages = co_await std::move(readMessages);
    const QMap<QString, QString> include{{QStringLiteral("include"), QStringLiteral("summary,voicemail")}};
    QCoro::Task<Newest<Quo::Call>> readCalls =
        newest<Quo::Call>(QStringLiteral("/calls"), callAfter, include, cancel, callSeen);
    const Newest<Quo::Call> calls = co_await std::move(readCalls);

    QList<Quo::Ref> refs;
    QSet<Quo::Ref> named;
    for (const Quo::Msg &message : messages.items)
        addOnce(refs, named, refOf(message));
    for (const Quo::Call &call : calls.items)
        addOnce(refs, named, refOf(call, m_lines));

    // Calls still waiting for their words: those due are read again with their conversation; a
    // day after the call they are let go.
    Result result;
    QList<Waiting> due;
    for (const Waiting &call : waiting) {
        const std::optional<QDateTime> created = Fmt::parseISO(call.createdAt);
        if (!created || created->secsTo(now) > kWaitForWordsSeconds)
            continue;
        if (dueAgain(call, *created, now)) {
            due.append(call);
            addOnce(refs, named, Quo::Ref{call.lineId, call.phone});
        } else {
            result.waiting.append(call);
        }
    }
    std::stable_sort(refs.begin(), refs.end(),
                     [](const Quo::Ref &a, const Quo::Ref &b) { return Text::lessUtf8(a.phone, b.phone); });

    for (const Quo::Ref &ref : refs) {
        cancel.throwIfCancelled();
        QCoro::Task<History> read = conversationItems(ref, cancel);
        History own = co_await std::move(read);
        // Every new item of the conversation is kept, however many came since the last read; the
        // conversation's own lists hold only its latest 15 of each kind.
        QSet<QString> listed;
        QSet<QString> kept;
        for (const Quo::Msg &message : std::as_const(own.messages))
            listed.insert(keyOf(message));
        for (const Quo::Call &call : std::as_const(own.calls))
            listed.insert(keyOf(call));
        for (const Quo::Msg &message : messages.items)
            if (refOf(message) == ref) {
                kept.insert(keyOf(message));
                if (!listed.contains(keyOf(message)))
                    own.messages.append(message);
            }
        for (const Quo::Call &call : calls.items)
            if (refOf(call, m_lines) == ref) {
                kept.insert(keyOf(call));
                if (!listed.contains(keyOf(call)))
                    own.calls.append(call);
            }
        for (const Quo::Call &call : std::as_const(own.calls)) {
            const bool isNew = kept.contains(keyOf(call));
            const auto wasWaiting =
                std::find_if(due.cbegin(), due.cend(), [&](const Waiting &w) { return w.id == call.id; });
            if ((!isNew && wasWaiting == due.cend()) || !awaitsWords(call))
                continue;
            const std::optional<QDateTime> created = Fmt::parseISO(call.createdAt);
            if (created && created->secsTo(now) <= kWaitForWordsSeconds)
                result.waiting.append(Waiting{call.id, ref.lineId, ref.phone, call.createdAt, now});
        }
        QCoro::Task<std::optional<ThreadCtx>> built =
            build(ref, std::move(own.messages), std::move(own.calls), false, contacts, std::move(kept));
        if (std::optional<ThreadCtx> thread = co_await std::move(built))
            result.threads.append(std::move(*thread));
    }
    result.msgCursor = newestParsable(messages.items);
    if (!result.msgCursor)
        result.msgCursor = msgCursor ? msgCursor : sinceText;
    result.callCursor = newestParsable(calls.items);
    if (!result.callCursor)
        result.callCursor = callCursor ? callCursor : sinceText;
    result.seen.messages = atCursor(messages, result.msgCursor, msgAfter, msgSeen);
    result.seen.calls = atCursor(calls, result.callCursor, callAfter, callSeen);
    result.skippedOlder = messages.skippedOlder || calls.skippedOlder;
    if (result.skippedOlder)
        qWarning(phoneLineLog) << "Quo: more than 500 new items since the last check; older ones were skipped";
    co_return result;
}

QCoro::Task<std::optional<ThreadCtx>> QuoSource::refresh(QString lineId, QString phone,
                                                         std::shared_ptr<ContactNames> contacts,
                                                         ConnectorKit::CancelToken cancel)
{
    if (m_lines.isEmpty()) {
        QCoro::Task<void> load = loadLines(cancel);
        co_await std::move(load);
    }
    QCoro::Task<std::optional<ThreadCtx>> read =
        thread(Quo::Ref{std::move(lineId), std::move(phone)}, std::move(contacts), std::nullopt, cancel);
    co_return co_await std::move(read);
}

} // namespace Corvick
