// The Messages reader: choosing the chats, reading each one and decoding archived message text.
#include "Corvick/Readers/IMessageSource.hpp"

#include "Corvick/Readers/Contacts.hpp"
#include "Corvick/Readers/SourceDatabase.hpp"
#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Support/Fmt.hpp"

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
constexpr const char *kChatsSince =
    "SELECT DISTINCT c.chat_identifier\n"
    "FROM message m\n"
    "JOIN chat_message_join j ON j.message_id = m.ROWID\n"
    "JOIN chat c ON c.ROWID = j.chat_id\n"
    "WHERE {m.associated_message_type|0} = 0 AND {m.item_type|0} = 0 AND " CORVICK_MESSAGE_NANOS " > ?";
constexpr const char *kChatHeader =
    "SELECT {display_name}, {style} FROM chat WHERE chat_identifier = ? ORDER BY ROWID DESC LIMIT 1";
constexpr const char *kChatMessages =
    "SELECT {m.text}, {m.attributedBody}, {m.is_from_me}, m.date, {m.cache_has_attachments}, h.id, {m.error}\n"
    "FROM message m\n"
    "JOIN chat_message_join j ON j.message_id = m.ROWID\n"
    "JOIN chat c ON c.ROWID = j.chat_id\n"
    "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
    "WHERE c.chat_identifier = ? AND {m.associated_message_type|0} = 0 AND {m.item_type|0} = 0 "
    "AND " CORVICK_MESSAGE_NANOS " >= ?\n"
    "ORDER BY " CORVICK_MESSAGE_DATE " DESC LIMIT ?";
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

    for (const SQLRow &row : std::as_const(chats)) {
        const auto identifier = row.value(0).string();
        if (!identifier || isShortCode(*identifier))
            continue;
        if (auto thread = chatThread(db, columns, *identifier, contacts, scan ? since : std::nullopt))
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
    return chatThread(db, columns, identifier, contacts, since);
}

std::optional<ThreadCtx> IMessageSource::chatThread(SQLite &db, SourceDatabase::Columns &columns,
                                                    const QString &identifier, Contacts &contacts,
                                                    const std::optional<QDateTime> &since)
{
    bool isGroup = false;
    std::optional<QString> displayName;
    const QList<SQLRow> header = db.rows(messagesSql(columns, kChatHeader).constData(), {identifier});
    if (!header.isEmpty()) {
        isGroup = isInteger(header.first().value(1), kGroupStyle);
        displayName = header.first().value(0).string();
    }

    const QList<SQLRow> rows =
        db.rows(messagesSql(columns, kChatMessages).constData(),
                {identifier, since ? nanoseconds(*since) : qint64(0), qint64(since ? -1 : kRecentMessages)});

    QList<Entry> entries;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const SQLRow &row = *it;
        QString text = rowText(row.value(0), row.value(1)).value_or(QString());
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
        entry.handles = fromMe && !failed;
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
