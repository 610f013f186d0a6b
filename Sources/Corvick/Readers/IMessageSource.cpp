// The Messages reader: choosing the chats, reading each one and decoding archived message text.
#include "Corvick/Readers/IMessageSource.hpp"

#include "Corvick/Readers/Contacts.hpp"
#include "Corvick/Readers/SourceDatabase.hpp"
#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Fmt.hpp"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Corvick {

namespace {

constexpr int kRecentMessages = 15;
constexpr int kCutCharacters = 600;
constexpr qint64 kNanosecondThreshold = 100'000'000'000;
constexpr qint64 kGroupStyle = 43;

// A message's date in nanoseconds: Messages before macOS 10.13 stored seconds, so a start time is
// compared in each row's own unit (the threshold of `messageDate`). A date stored as text (a
// database that passed through another tool) counts as the number it spells: "+ 0" makes it one.
#define CORVICK_MESSAGE_DATE "(m.date + 0)"
#define CORVICK_MESSAGE_NANOS                                                                                          \
    "(CASE WHEN " CORVICK_MESSAGE_DATE " > 100000000000 THEN " CORVICK_MESSAGE_DATE " ELSE " CORVICK_MESSAGE_DATE      \
    " * 1000000000 END)"

// Columns in braces are those a version of Messages may lack (older ones keep no reactions, so no
// associated_message_type); each reads as its absent value there.
constexpr const char *kMaxRow = "SELECT IFNULL(MAX(ROWID), 0) FROM message";
constexpr const char *kChatsAfterRow =
    "SELECT DISTINCT c.chat_identifier\n"
    "FROM message m\n"
    "JOIN chat_message_join j ON j.message_id = m.ROWID\n"
    "JOIN chat c ON c.ROWID = j.chat_id\n"
    "WHERE {m.associated_message_type|0} = 0 AND {m.item_type|0} = 0 AND m.ROWID > ?";
constexpr const char *kChatsScanPage =
    "SELECT DISTINCT c.chat_identifier\n"
    "FROM message m\n"
    "JOIN chat_message_join j ON j.message_id = m.ROWID\n"
    "JOIN chat c ON c.ROWID = j.chat_id\n"
    "WHERE {m.associated_message_type|0} = 0 AND {m.item_type|0} = 0 AND " CORVICK_MESSAGE_NANOS
    " > ? AND c.chat_identifier > ? "
    "ORDER BY c.chat_identifier LIMIT 50";
// Chats with a recent row that was edited or taken back since it came: Messages lets a text be
// edited within 15 minutes of sending and unsent within 2, in place, without a new row.
constexpr const char *kChatsChangedSince =
    "SELECT DISTINCT c.chat_identifier\n"
    "FROM message m\n"
    "JOIN chat_message_join j ON j.message_id = m.ROWID\n"
    "JOIN chat c ON c.ROWID = j.chat_id\n"
    "WHERE {m.associated_message_type|0} = 0 AND {m.item_type|0} = 0 AND " CORVICK_MESSAGE_NANOS " > ? "
    "AND ({m.date_edited|0} + 0 > 0 OR {m.date_retracted|0} + 0 > 0)";
constexpr const char *kChatsSince =
    "SELECT DISTINCT c.chat_identifier\n"
    "FROM message m\n"
    "JOIN chat_message_join j ON j.message_id = m.ROWID\n"
    "JOIN chat c ON c.ROWID = j.chat_id\n"
    "WHERE {m.associated_message_type|0} = 0 AND {m.item_type|0} = 0 AND " CORVICK_MESSAGE_NANOS " > ?";
constexpr const char *kChatHeader =
    "SELECT {display_name}, {style} FROM chat WHERE chat_identifier = ? ORDER BY ROWID DESC LIMIT 1";
#define CORVICK_CHAT_ROWS                                                                                              \
    "SELECT {m.text}, {m.attributedBody}, {m.is_from_me}, m.date, {m.cache_has_attachments}, h.id, {m.error}, "        \
    "m.ROWID, {m.guid}, {m.date_edited|0}, {m.date_retracted|0}, {m.message_summary_info}\n"                           \
    "FROM message m\n"                                                                                                 \
    "JOIN chat_message_join j ON j.message_id = m.ROWID\n"                                                             \
    "JOIN chat c ON c.ROWID = j.chat_id\n"                                                                             \
    "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"                                                                    \
    "WHERE c.chat_identifier = ? AND {m.associated_message_type|0} = 0 AND {m.item_type|0} = 0 "
constexpr const char *kChatMessages = CORVICK_CHAT_ROWS "AND " CORVICK_MESSAGE_NANOS " >= ?\n"
                                                        "ORDER BY " CORVICK_MESSAGE_DATE " DESC LIMIT ?";
// The rows after the cursor, however many: each is filed once, beside the latest 15.
constexpr const char *kChatMessagesAfterRow = CORVICK_CHAT_ROWS "AND m.ROWID > ?";
#undef CORVICK_CHAT_ROWS
constexpr const char *kParticipants =
    "SELECT DISTINCT h.id FROM chat_handle_join j JOIN handle h ON h.ROWID=j.handle_id JOIN chat c ON "
    "c.ROWID=j.chat_id WHERE c.chat_identifier=?";

#undef CORVICK_MESSAGE_NANOS
#undef CORVICK_MESSAGE_DATE

// A statement of this reader with the columns this database has.
QByteArray messagesSql(SourceDatabase::Columns &columns, const char *sql)
{
    return columns.statement(sql, {{"m", "message"}, {"c", "chat"}, {"", "chat"}});
}

// Short codes (bank and delivery notices) are at most six numeric characters; the empty
// identifier counts as one, so it is never read either.
bool isShortCode(const QString &identifier)
{
    const QList<uint> points = identifier.toUcs4();
    if (points.size() > 6)
        return false;
    for (const uint point : points) {
        if (!QChar::isNumber(char32_t(point)))
            return false;
    }
    return true;
}

bool isInteger(const SQLValue &value, qint64 wanted)
{
    const auto integer = value.intValue();
    return integer && *integer == wanted;
}

// A date column that is set: a number above zero.
bool isSet(const SQLValue &value)
{
    const auto number = value.doubleValue();
    return number && *number > 0;
}

// How long after a text came Messages may still change it in place (an edit: 15 minutes), with
// room for the time between two checks.
constexpr qint64 kChangeWindowSeconds = 20 * 60;

// The words an edited text has now: its archived body holds them (its `text` is left empty);
// else the last version of its edit history, else whatever `text` holds.
std::optional<QString> editedText(const SQLRow &row)
{
    if (const auto archive = row.value(1).data())
        if (auto current = IMessageSource::decodeAttributedBody(*archive); current && !current->trimmed().isEmpty())
            return current;
    if (const auto history = row.value(11).data()) {
        // Each version is an archive of its own, oldest first; the last one is the current words.
        const qsizetype last = QByteArrayView(*history).lastIndexOf(QByteArrayView("streamtyped"));
        if (last >= 0)
            if (auto current = IMessageSource::decodeAttributedBody(QByteArrayView(*history).sliced(last));
                current && !current->trimmed().isEmpty())
                return current;
    }
    return IMessageSource::rowText(row.value(0), SQLValue());
}

// Rows newest first, each row once (by ROWID).
QList<SQLRow> mergedNewestFirst(QList<SQLRow> rows, const QList<SQLRow> &more)
{
    QSet<qint64> held;
    for (const SQLRow &row : std::as_const(rows))
        held.insert(row.value(7).intValue().value_or(-1));
    for (const SQLRow &row : more)
        if (!held.contains(row.value(7).intValue().value_or(-1)))
            rows.append(row);
    std::stable_sort(rows.begin(), rows.end(), [](const SQLRow &a, const SQLRow &b) {
        const QDateTime first = IMessageSource::messageDate(a.value(3));
        const QDateTime second = IMessageSource::messageDate(b.value(3));
        if (first != second)
            return first > second;
        return a.value(7).intValue().value_or(0) > b.value(7).intValue().value_or(0);
    });
    return rows;
}

} // namespace

QString IMessageSource::path()
{
    return SourceDatabase::underHome(QStringLiteral("/Library/Messages/chat.db"));
}

qint64 IMessageSource::nanoseconds(const QDateTime &instant)
{
    const double nanos = SourceDatabase::referenceSeconds(instant) * 1.0e9;
    // 2^63 is exactly representable; anything at or past it (or NaN) is clamped, never converted.
    constexpr double kLimit = 9223372036854775808.0;
    if (!(nanos < kLimit))
        return std::numeric_limits<qint64>::max();
    if (!(nanos > -kLimit))
        return std::numeric_limits<qint64>::min();
    return qint64(nanos);
}

QDateTime IMessageSource::messageDate(const SQLValue &value)
{
    // Read as the statements compare it: a real number or a number written as text counts too.
    std::optional<double> stored = value.doubleValue();
    if (!stored) {
        if (const auto text = value.string()) {
            bool ok = false;
            const double read = text->trimmed().toDouble(&ok);
            if (ok)
                stored = read;
        }
    }
    if (!stored)
        return SourceDatabase::referenceDate();
    if (*stored > double(kNanosecondThreshold))
        return SourceDatabase::fromReferenceSeconds(*stored / 1.0e9);
    return SourceDatabase::fromReferenceSeconds(*stored);
}

std::optional<QString> IMessageSource::decodeAttributedBody(QByteArrayView data)
{
    static constexpr char kClass[] = "NSString";
    const qsizetype match = data.indexOf(QByteArrayView(kClass, 8));
    if (match < 0)
        return std::nullopt;
    const qint64 size = data.size();
    const qint64 after = match + 8;
    // Only the first 0x2B within 12 bytes counts; the search never goes past it.
    qint64 plus = -1;
    for (qint64 i = after; i < size && i < after + 12; ++i) {
        if (quint8(data[i]) == 0x2B) {
            plus = i;
            break;
        }
    }
    if (plus < 0 || plus + 1 >= size)
        return std::nullopt;
    const quint8 lead = quint8(data[plus + 1]);
    qint64 start = plus + 2;
    qint64 length = 0;
    const auto littleEndian = [&](int bytes) {
        quint64 value = 0;
        for (int b = 0; b < bytes; ++b)
            value |= quint64(quint8(data[start + b])) << (8 * b);
        return qint64(value);
    };
    if (lead == 0x81 || lead == 0x82) {
        const int bytes = lead == 0x81 ? 2 : 4;
        if (start + bytes > size)
            return std::nullopt;
        length = littleEndian(bytes);
        start += bytes;
    } else {
        length = lead;
    }
    // Every end is computed in 64 bits before it is compared with the size.
    if (length == 0 || start + length > size)
        return std::nullopt;
    return QString::fromUtf8(data.sliced(start, length));
}

std::optional<QString> IMessageSource::rowText(const SQLValue &text, const SQLValue &attributedBody)
{
    if (auto plain = text.string())
        return plain;
    // A text stored as a BLOB holds its UTF-8 bytes.
    if (const auto bytes = text.data(); bytes && !bytes->isEmpty()) {
        QString read = QString::fromUtf8(*bytes);
        if (!read.trimmed().isEmpty())
            return read;
    }
    if (const auto archive = attributedBody.data())
        return decodeAttributedBody(*archive);
    return std::nullopt;
}

IMessageSource::Result IMessageSource::collect(qint64 after, const std::optional<QDateTime> &since, Contacts &contacts,
                                               bool scan, const std::optional<QString> &scanAfter)
{
    SourceDatabase::Lent lent = SourceDatabase::borrow(path());
    SQLite &db = *lent;
    // A database Messages has not set up yet (an empty file) has no tables to read: said as
    // such, not as SQLite's "no such table".
    if (db.rows("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'message'").isEmpty())
        throw CorvickError(path() + QStringLiteral(": Messages has not written its tables into this database "
                                                   "yet; the next check tries again."));
    SourceDatabase::Columns columns(db);
    Result result;
    const QList<SQLRow> top = db.rows(kMaxRow);
    if (!top.isEmpty())
        result.maxRowID = top.first().value(0).intValue().value_or(0);

    QList<SQLRow> chats;
    if (!since)
        chats = db.rows(messagesSql(columns, kChatsAfterRow).constData(), {after});
    else if (scan)
        chats = db.rows(messagesSql(columns, kChatsScanPage).constData(),
                        {nanoseconds(*since), scanAfter.value_or(QString())});
    else
        chats = db.rows(messagesSql(columns, kChatsSince).constData(), {nanoseconds(*since)});

    // Outside a scan, the chats where a recent text was edited or unsent are read again too, so
    // the words filed are the current ones.
    QSet<QString> named;
    for (const SQLRow &row : std::as_const(chats))
        if (const auto identifier = row.value(0).string())
            named.insert(*identifier);
    if (!scan) {
        const QDateTime recent = QDateTime::currentDateTimeUtc().addSecs(-kChangeWindowSeconds);
        for (const SQLRow &row : db.rows(messagesSql(columns, kChatsChangedSince).constData(), {nanoseconds(recent)}))
            if (const auto identifier = row.value(0).string(); identifier && !named.contains(*identifier)) {
                named.insert(*identifier);
                chats.append(row);
            }
    }

    // Every row after the cursor (or, on a first read, since the look-back start) is filed,
    // beside the chat's latest 15; a scan reads each chat from its start time.
    const Fresh fresh = since ? Fresh{std::nullopt, since} : Fresh{after, std::nullopt};
    for (const SQLRow &row : std::as_const(chats)) {
        const auto identifier = row.value(0).string();
        if (!identifier || isShortCode(*identifier))
            continue;
        if (auto thread = chatThread(db, columns, *identifier, contacts, scan ? since : std::nullopt,
                                     scan ? std::nullopt : std::optional(fresh)))
            result.threads.append(std::move(*thread));
    }

    if (scan) {
        result.scanCursor = chats.isEmpty() ? std::nullopt : chats.last().value(0).string();
        result.scanDone = chats.size() < kScanPage;
    }
    return result;
}

std::optional<ThreadCtx> IMessageSource::thread(SQLite &db, const QString &identifier, Contacts &contacts,
                                                const std::optional<QDateTime> &since)
{
    SourceDatabase::Columns columns(db);
    return chatThread(db, columns, identifier, contacts, since, std::nullopt);
}

std::optional<ThreadCtx> IMessageSource::chatThread(SQLite &db, SourceDatabase::Columns &columns,
                                                    const QString &identifier, Contacts &contacts,
                                                    const std::optional<QDateTime> &since,
                                                    const std::optional<Fresh> &fresh)
{
    bool isGroup = false;
    std::optional<QString> displayName;
    const QList<SQLRow> header = db.rows(messagesSql(columns, kChatHeader).constData(), {identifier});
    if (!header.isEmpty()) {
        isGroup = isInteger(header.first().value(1), kGroupStyle);
        displayName = header.first().value(0).string();
    }

    QList<SQLRow> rows =
        db.rows(messagesSql(columns, kChatMessages).constData(),
                {identifier, since ? nanoseconds(*since) : qint64(0), qint64(since ? -1 : kRecentMessages)});
    if (fresh && fresh->afterRow)
        rows = mergedNewestFirst(
            rows, db.rows(messagesSql(columns, kChatMessagesAfterRow).constData(), {identifier, *fresh->afterRow}));
    else if (fresh && fresh->since)
        rows = mergedNewestFirst(rows, db.rows(messagesSql(columns, kChatMessages).constData(),
                                               {identifier, nanoseconds(*fresh->since), qint64(-1)}));

    QList<Entry> entries;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const SQLRow &row = *it;
        // A text its sender took back is never quoted; an edited one has its current words.
        const bool unsent = isSet(row.value(10));
        QString text;
        if (unsent)
            text = QStringLiteral("[unsent]");
        else if (isSet(row.value(9)))
            text = editedText(row).value_or(QString());
        else
            text = rowText(row.value(0), row.value(1)).value_or(QString());
        text.remove(QChar(0xFFFC));
        text = text.trimmed();
        if (text.isEmpty() && isInteger(row.value(4), 1))
            text = QStringLiteral("[attachment]");
        if (text.isEmpty())
            continue;
        if (Text::graphemeCount(text) > kCutCharacters)
            text = Text::graphemePrefix(text, kCutCharacters) + QChar(0x2026);

        const bool fromMe = isInteger(row.value(2), 1);
        const auto error = row.value(6).intValue();
        const bool failed = fromMe && error && *error != 0;

        std::optional<QString> name;
        if (isGroup && !fromMe) {
            if (const auto handle = row.value(5).string())
                name = contacts.name(*handle).value_or(*handle);
        }
        if (failed)
            text += QStringLiteral(" [not delivered]");

        Entry entry;
        entry.at = messageDate(row.value(3));
        entry.who = fromMe ? Entry::Who::me : Entry::Who::them;
        entry.name = std::move(name);
        entry.text = std::move(text);
        entry.handles = fromMe && !failed && !unsent;
        // The row's guid names it across reads: an edit or an unsend replaces the words filed.
        const auto guid = row.value(8).string();
        entry.key =
            QStringLiteral("imessage:") +
            (guid && !guid->isEmpty() ? *guid
                                      : QStringLiteral("row ") + QString::number(row.value(7).intValue().value_or(0)));
        entries.append(std::move(entry));
    }
    if (entries.isEmpty())
        return std::nullopt;

    QString contact;
    if (isGroup) {
        contact = displayName && !displayName->isEmpty() ? *displayName : QStringLiteral("Group chat");
    } else if (auto known = contacts.name(identifier)) {
        contact = *known;
    } else {
        contact = identifier.contains(u'@') ? identifier : Fmt::phone(identifier);
    }

    QStringList participants;
    for (const SQLRow &row : db.rows(kParticipants, {identifier})) {
        if (auto handle = row.value(0).string())
            participants.append(*handle);
    }

    ThreadCtx thread;
    thread.id = Conversation::messagesThreadID(identifier);
    thread.source = Source::imessage;
    thread.contact = contact;
    thread.handle = identifier;
    thread.isGroup = isGroup;
    thread.openURL = isGroup ? QStringLiteral("messages:") : QStringLiteral("imessage:") + identifier;
    thread.entries = std::move(entries);
    thread.participants = std::move(participants);
    return thread;
}

} // namespace Corvick
