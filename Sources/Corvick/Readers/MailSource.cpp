// The Mail reader: the data folder, the conversations with something new, each conversation's
// messages merged across mailboxes, and the owner's addresses and accounts.
#include "Corvick/Readers/MailSource.hpp"

#include "Corvick/Readers/Contacts.hpp"
#include "Corvick/Readers/Emlx.hpp"
#include "Corvick/Readers/SourceDatabase.hpp"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace Corvick {

namespace {

// Drafts, deleted mail and junk never count; Sent mailboxes do, so the owner's replies belong to
// their conversations.
#define CORVICK_MAILBOX_FILTER                                                                                         \
    "mb.url NOT LIKE '%Drafts%' AND mb.url NOT LIKE '%Trash%' AND mb.url NOT LIKE '%Spam%' AND mb.url NOT LIKE "       \
    "'%Junk%' AND mb.url NOT LIKE '%Outbox%' AND mb.url NOT LIKE '%SendLater%' AND mb.url NOT LIKE '%Deleted%'"

constexpr const char *kMailboxFilter = CORVICK_MAILBOX_FILTER;
constexpr const char *kMaxMailRow = "SELECT IFNULL(MAX(ROWID), 0) FROM messages";
constexpr const char *kLabelsTable = "SELECT 1 FROM sqlite_master WHERE type='table' AND name='labels'";
// Columns in braces are those a version of Mail may lack (older ones keep no unsubscribe type or
// list hash); each reads as its absent value there.
constexpr const char *kThreadHead =
    "SELECT m.ROWID, a.address, {a.comment}, {s.subject}, {su.summary}, m.date_received, mb.url,\n"
    "       {m.unsubscribe_type}, {m.list_id_hash}, ";
constexpr const char *kThreadFrom = "\nFROM messages m\n"
                                    "JOIN mailboxes mb ON mb.ROWID = m.mailbox\n"
                                    "LEFT JOIN addresses a ON a.ROWID = m.sender\n"
                                    "LEFT JOIN subjects s ON s.ROWID = m.subject\n"
                                    "LEFT JOIN summaries su ON su.ROWID = {m.summary}\n";
constexpr const char *kThreadWhere =
    "WHERE m.conversation_id = ? AND {m.deleted|0} = 0 AND " CORVICK_MAILBOX_FILTER " AND m.date_received >= ?\n"
    "ORDER BY m.date_received DESC, m.ROWID DESC LIMIT ?";
// Mail's own databases link a message to its global data (the Message-ID header) through
// global_message_id; message_id there is the message's 64-bit key, shared by its copies.
constexpr const char *kGlobalByGlobalID = "LEFT JOIN message_global_data g ON g.ROWID = m.global_message_id\n";
constexpr const char *kGlobalByMessageID = "LEFT JOIN message_global_data g ON g.ROWID = m.message_id\n";
constexpr const char *kLabelsInbox = "EXISTS(SELECT 1 FROM labels l JOIN mailboxes lb ON lb.ROWID = l.mailbox_id "
                                     "WHERE l.message_id = m.ROWID AND lb.url LIKE '%/INBOX')";
constexpr const char *kMailParticipants =
    "SELECT a.address FROM recipients r JOIN addresses a ON a.ROWID=r.address WHERE r.message=?";
constexpr const char *kRecipient = "SELECT a.address FROM recipients r JOIN addresses a ON a.ROWID = r.address\n"
                                   "WHERE r.message = ? ORDER BY {r.type}, {r.position}";
constexpr const char *kSentSenders = "SELECT DISTINCT a.address FROM messages m JOIN mailboxes mb ON mb.ROWID = "
                                     "m.mailbox\nJOIN addresses a ON a.ROWID = m.sender WHERE mb.url LIKE '%Sent%'";
constexpr const char *kAccounts = "SELECT c.ZIDENTIFIER, {c.ZUSERNAME}, {p.ZUSERNAME} FROM ZACCOUNT c LEFT JOIN "
                                  "ZACCOUNT p ON p.Z_PK = {c.ZPARENTACCOUNT}";
constexpr const char *kMailboxURLs = "SELECT DISTINCT mb.url FROM mailboxes mb WHERE " CORVICK_MAILBOX_FILTER;

#undef CORVICK_MAILBOX_FILTER

constexpr int kRowsWithoutStart = 40;
constexpr int kMessagesWithoutStart = 5;
// About ±95,000 years: far inside QDateTime's range; anything beyond is no real time.
constexpr qint64 kLimitSeconds = 3'000'000'000'000;

// One message of a conversation after its copies in several mailboxes are merged.
struct Msg
{
    QList<qint64> rowIDs;
    QString from;
    QString name;
    QString subject;
    QString summary;
    QDateTime at;
    bool inInbox = false;
    bool bulk = false;
    QString messageID;
    QString account;
};

QString textOr(const SQLValue &value)
{
    return value.string().value_or(QString());
}

bool nonZero(const SQLValue &value)
{
    const auto integer = value.intValue();
    return integer && *integer != 0;
}

QDateTime receivedAt(const SQLValue &value)
{
    qint64 seconds = value.intValue().value_or(0);
    if (seconds > kLimitSeconds || seconds < -kLimitSeconds)
        seconds = 0;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// The host of a mailbox URL exactly as written: the account identifiers are upper-case, and a URL
// parser would lower-case them. User information and a port are dropped.
QString accountOf(const QString &url)
{
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return {};
    QStringView authority = QStringView(url).sliced(scheme + 3);
    if (const qsizetype slash = authority.indexOf(u'/'); slash >= 0)
        authority = authority.first(slash);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.sliced(at + 1);
    if (authority.startsWith(u'[')) {
        if (const qsizetype close = authority.indexOf(u']'); close >= 0)
            return authority.first(close + 1).toString();
        return {};
    }
    if (const qsizetype colon = authority.indexOf(u':'); colon >= 0)
        authority = authority.first(colon);
    return authority.toString();
}

// The Envelope Index's tables behind the aliases of this reader's statements.
QByteArray envelopeSql(SourceDatabase::Columns &columns, QByteArrayView sql)
{
    return columns.statement(sql, {{"m", "messages"},
                                   {"a", "addresses"},
                                   {"s", "subjects"},
                                   {"su", "summaries"},
                                   {"r", "recipients"},
                                   {"g", "message_global_data"}});
}

QList<SQLRow> optionalRows(SQLite &db, const char *sql, const SQLArgs &args = {})
{
    try {
        return db.rows(sql, args);
    } catch (const Error &) {
        return {};
    }
}

// The merged messages, newest first, as the rows come.
QList<Msg> mergedMessages(const QList<SQLRow> &rows)
{
    QList<Msg> messages;
    QHash<qint64, qsizetype> byKey;
    for (const SQLRow &row : rows) {
        const qint64 rowID = row.value(0).intValue().value_or(0);
        const qint64 key = row.value(10).intValue().value_or(row.value(0).intValue().value_or(0));
        const QString url = textOr(row.value(6));
        const bool inbox = url.endsWith(QLatin1String("/INBOX")) || row.value(11).intValue() == 1;
        if (const auto seen = byKey.constFind(key); seen != byKey.cend()) {
            Msg &message = messages[*seen];
            message.rowIDs.append(rowID);
            if (inbox) {
                // The inbox copy's file is tried first for the body.
                message.inInbox = true;
                std::swap(message.rowIDs.first(), message.rowIDs.last());
            }
            continue;
        }
        Msg message;
        message.rowIDs = {rowID};
        message.from = textOr(row.value(1)).toLower();
        message.name = textOr(row.value(2));
        message.subject = textOr(row.value(3));
        message.summary = textOr(row.value(4));
        message.at = receivedAt(row.value(5));
        message.inInbox = inbox;
        message.bulk = nonZero(row.value(7)) || nonZero(row.value(8));
        message.messageID = textOr(row.value(9));
        message.account = accountOf(url);
        byKey.insert(key, messages.size());
        messages.append(std::move(message));
    }
    return messages;
}

QString bodyText(const QString &root, const Msg &message)
{
    if (const auto bytes = MailSource::file(root, message.rowIDs)) {
        if (const auto inner = Emlx::message(*bytes)) {
            if (const auto text = Emlx::part(*inner))
                return MailSource::stripQuoted(*text);
        }
    }
    return message.summary;
}

QString headerMessageID(const QString &root, const Msg &message)
{
    const auto bytes = MailSource::file(root, message.rowIDs);
    if (!bytes)
        return {};
    const auto inner = Emlx::message(*bytes);
    if (!inner)
        return {};
    return Emlx::split(*inner).headers.value(QStringLiteral("message-id"));
}

QString trimmedID(const QString &id)
{
    const auto trimmed = [](QChar c) { return c == u'<' || c == u'>' || c == u' '; };
    QStringView view(id);
    while (!view.isEmpty() && trimmed(view.front()))
        view = view.sliced(1);
    while (!view.isEmpty() && trimmed(view.back()))
        view.chop(1);
    return view.toString();
}

// A line without its leading quote marks (">", "> > ", ">>"), each with the one blank after it.
QString withoutQuoteMarks(const QString &line)
{
    QStringView rest(line);
    const auto skipBlanks = [&rest] {
        while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t'))
            rest = rest.sliced(1);
    };
    skipBlanks();
    if (!rest.startsWith(u'>'))
        return line;
    while (rest.startsWith(u'>')) {
        rest = rest.sliced(1);
        if (rest.startsWith(u' '))
            rest = rest.sliced(1);
        if (QStringView probe = rest.trimmed(); probe.startsWith(u'>'))
            skipBlanks();
    }
    return rest.toString();
}

QString openLink(const QString &messageID)
{
    if (messageID.isEmpty())
        return QStringLiteral("app:mail");
    // Letters, digits and "-._~" are never encoded; the rest of the path set is kept too.
    return QStringLiteral("message://%3C") +
           QString::fromLatin1(QUrl::toPercentEncoding(messageID, QByteArrayLiteral("!$&'()*+,=:@/"))) +
           QStringLiteral("%3E");
}

} // namespace

std::optional<QString> MailSource::root()
{
    const QDir mail(SourceDatabase::underHome(QStringLiteral("/Library/Mail")));
    QStringList names = mail.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    std::sort(names.begin(), names.end(), Text::lessUtf8);
    std::optional<QString> best;
    qint64 bestNumber = 0;
    for (const QString &name : std::as_const(names)) {
        if (!name.startsWith(u'V'))
            continue;
        const QStringView digits = QStringView(name).sliced(1);
        // A whole decimal number, optionally signed: "V10", "V09".
        const QStringView magnitude = digits.startsWith(u'+') || digits.startsWith(u'-') ? digits.sliced(1) : digits;
        if (magnitude.isEmpty() ||
            !std::all_of(magnitude.begin(), magnitude.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        bool ok = false;
        const qint64 number = digits.toLongLong(&ok);
        if (!ok)
            continue;
        if (!best || number > bestNumber) {
            best = mail.filePath(name);
            bestNumber = number;
        }
    }
    return best;
}

namespace {
QString foundRoot()
{
    const auto folder = MailSource::root();
    if (!folder)
        throw CorvickError(QStringLiteral("No Mail data on this computer (~/Library/Mail)"));
    return *folder;
}

QString envelopeIndex(const QString &root)
{
    return root + QStringLiteral("/MailData/Envelope Index");
}
} // namespace

MailSource::Opened MailSource::open()
{
    const QString folder = foundRoot();
    return {SourceDatabase::open(envelopeIndex(folder)), folder};
}

MailSource::Result MailSource::collect(qint64 after, const QDateTime &notBefore, Contacts *contacts,
                                       const QStringList &extraMine, bool scan, qint64 scanAfter,
                                       const std::optional<QString> &root, const std::optional<QString> &accountsPath)
{
    const QString folder = root ? *root : foundRoot();
    SourceDatabase::Lent lent = SourceDatabase::borrow(envelopeIndex(folder));
    SQLite &db = *lent;

    Result result;
    const QList<SQLRow> top = db.rows(kMaxMailRow);
    if (!top.isEmpty())
        result.maxRowID = top.first().value(0).intValue().value_or(0);

    // Only numbers are spliced, each written by QString::number; the mailbox filter is a constant.
    SourceDatabase::Columns columns(db);
    QString query = QStringLiteral("SELECT DISTINCT m.conversation_id FROM messages m JOIN mailboxes mb ON mb.ROWID = "
                                   "m.mailbox\nWHERE ") +
                    QString::fromLatin1(envelopeSql(columns, "{m.deleted|0} = 0")) + QStringLiteral(" AND m.ROWID > ") +
                    QString::number(after) + QStringLiteral(" AND m.date_received > ") +
                    QString::number(notBefore.toSecsSinceEpoch()) + QStringLiteral(" AND ") +
                    QLatin1String(kMailboxFilter) + u' ';
    if (scan)
        query += QStringLiteral("AND m.conversation_id > ") + QString::number(scanAfter) +
                 QStringLiteral(" ORDER BY m.conversation_id LIMIT 50");
    const QList<SQLRow> conversations = db.rows(query);
    if (conversations.isEmpty()) {
        // Nothing to read: the owner's addresses (a walk over every message in a sent mailbox) and
        // the account map only serve the conversations read below.
        if (scan)
            result.scanDone = true;
        return result;
    }

    const AccountMap accounts = accountEmails(accountsPath);
    const Addresses mine = myAddresses(db, accounts, extraMine);
    const Schema schema = schemaOf(db, columns);

    const std::optional<QDateTime> since = scan ? std::optional<QDateTime>(notBefore) : std::nullopt;
    for (const SQLRow &row : conversations) {
        const auto conversation = row.value(0).intValue();
        if (!conversation)
            continue;
        if (auto found = thread(db, folder, *conversation, mine, accounts, contacts, schema, since))
            result.threads.append(std::move(*found));
    }

    if (scan) {
        if (!conversations.isEmpty()) {
            if (const auto last = conversations.last().value(0).intValue())
                result.scanCursor = QString::number(*last);
        }
        result.scanDone = conversations.size() < kScanPage;
    }
    return result;
}

MailSource::Schema MailSource::schemaOf(SQLite &db, SourceDatabase::Columns &columns)
{
    Schema schema;
    schema.inboxLabels = !db.rows(kLabelsTable).isEmpty();
    if (columns.has(QStringLiteral("message_global_data"), QStringLiteral("message_id_header")))
        schema.globalData = columns.has(QStringLiteral("messages"), QStringLiteral("global_message_id"))
                                ? Schema::GlobalData::byGlobalID
                                : Schema::GlobalData::byMessageID;
    const bool global = schema.globalData != Schema::GlobalData::none;
    QByteArray sql = QByteArray(kThreadHead) + (global ? "g.message_id_header" : "NULL") + ", {m.message_id}, " +
                     (schema.inboxLabels ? kLabelsInbox : "0") + kThreadFrom;
    if (global)
        sql += schema.globalData == Schema::GlobalData::byGlobalID ? kGlobalByGlobalID : kGlobalByMessageID;
    sql += kThreadWhere;
    schema.conversation = envelopeSql(columns, sql);
    return schema;
}

std::optional<ThreadCtx> MailSource::thread(SQLite &db, const QString &root, qint64 conversation, const Addresses &mine,
                                            const AccountMap &accounts, Contacts *contacts, const Schema &schema,
                                            const std::optional<QDateTime> &since)
{
    const SQLArg start = since ? SQLArg(double(since->toMSecsSinceEpoch()) / 1000.0) : SQLArg(qint64(0));
    const QList<SQLRow> rows =
        db.rows(schema.conversation.constData(), {conversation, start, qint64(since ? -1 : kRowsWithoutStart)});

    QList<Msg> messages = mergedMessages(rows);
    if (!since && messages.size() > kMessagesWithoutStart)
        messages.resize(kMessagesWithoutStart);
    std::reverse(messages.begin(), messages.end());

    const auto isMine = [&mine](const Msg &message) { return mine.contains(message.from); };
    const Msg *inbound = nullptr;
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (mine.isEmpty() || !isMine(*it)) {
            inbound = &*it;
            break;
        }
    }
    if (!inbound)
        return std::nullopt;
    if (std::none_of(messages.cbegin(), messages.cend(),
                     [&](const Msg &message) { return message.inInbox && (mine.isEmpty() || !isMine(message)); }))
        return std::nullopt;

    QList<Entry> entries;
    QString lastSubject;
    for (const Msg &message : std::as_const(messages)) {
        const bool own = isMine(message);
        QString text = Text::trimWhiteSpace(bodyText(root, message));
        if (Text::graphemeCount(text) > kCutCharacters)
            text = Text::graphemePrefix(text, kCutCharacters) + QChar(0x2026);
        if (!message.subject.isEmpty() && message.subject != lastSubject) {
            text = QStringLiteral("Subject: ") + message.subject + u'\n' + text;
            lastSubject = message.subject;
        }
        Entry entry;
        entry.at = message.at;
        entry.who = own ? Entry::Who::me : Entry::Who::them;
        if (!own)
            entry.name = message.name.isEmpty() ? message.from : message.name;
        entry.text = text.isEmpty() ? QStringLiteral("[no text]") : text;
        entry.handles = own;
        entries.append(std::move(entry));
    }

    std::optional<QString> line = recipient(db, inbound->rowIDs.first(), mine);
    if (!line) {
        if (const auto address = accounts.constFind(inbound->account); address != accounts.cend())
            line = *address;
    }

    QString messageID = inbound->messageID;
    if (messageID.isEmpty())
        messageID = headerMessageID(root, *inbound);
    messageID = trimmedID(messageID);

    QString contact;
    if (contacts) {
        if (auto known = contacts->name(inbound->from))
            contact = *known;
    }
    if (contact.isEmpty())
        contact = inbound->name.isEmpty() ? inbound->from : inbound->name;

    QSet<QString> everyone;
    for (const Msg &message : std::as_const(messages)) {
        everyone.insert(message.from);
        for (const qint64 rowID : message.rowIDs) {
            for (const SQLRow &row : db.rows(kMailParticipants, {rowID})) {
                if (const auto address = row.value(0).string())
                    everyone.insert(address->toLower());
            }
        }
    }
    // The owner is never a party of his own conversation: his addresses are left out.
    QStringList participants;
    for (const QString &address : std::as_const(everyone)) {
        if (!mine.contains(address))
            participants.append(address);
    }
    std::sort(participants.begin(), participants.end(), Text::lessUtf8);
    const auto others = participants.size();

    ThreadCtx thread;
    thread.id = QStringLiteral("mail:") + QString::number(conversation);
    thread.source = Source::mail;
    thread.contact = contact;
    thread.handle = inbound->from;
    thread.line = line;
    thread.lineId = messageID;
    thread.isGroup = others > 1;
    thread.openURL = openLink(messageID);
    thread.entries = std::move(entries);
    thread.participants = std::move(participants);
    thread.bulk = inbound->bulk;
    return thread;
}

std::optional<QString> MailSource::recipient(SQLite &db, qint64 rowID, const Addresses &mine)
{
    SourceDatabase::Columns columns(db);
    QByteArray sql;
    try {
        sql = envelopeSql(columns, kRecipient);
    } catch (const Error &) {
        return std::nullopt;
    }
    for (const SQLRow &row : optionalRows(db, sql.constData(), {rowID})) {
        if (const auto address = row.value(0).string()) {
            const QString lowered = address->toLower();
            if (mine.contains(lowered))
                return lowered;
        }
    }
    return std::nullopt;
}

MailSource::Addresses MailSource::myAddresses(SQLite &db, const AccountMap &accounts, const QStringList &extra)
{
    Addresses mine;
    for (const QString &address : accounts)
        mine.insert(address);
    for (const QString &address : extra)
        mine.insert(address.toLower());
    for (const SQLRow &row : optionalRows(db, kSentSenders)) {
        if (const auto address = row.value(0).string())
            mine.insert(address->toLower());
    }
    return mine;
}

MailSource::AccountMap MailSource::accountEmails(const std::optional<QString> &path)
{
    AccountMap map;
    std::optional<SQLite> db;
    try {
        db.emplace(SourceDatabase::open(
            path.value_or(SourceDatabase::underHome(QStringLiteral("/Library/Accounts/Accounts4.sqlite")))));
    } catch (const Error &) {
        return map;
    }
    SourceDatabase::Columns columns(*db);
    QByteArray sql;
    try {
        sql = columns.statement(kAccounts, {{"c", "ZACCOUNT"}, {"p", "ZACCOUNT"}});
    } catch (const Error &) {
        return map;
    }
    for (const SQLRow &row : optionalRows(*db, sql.constData())) {
        const auto identifier = row.value(0).string();
        if (!identifier)
            continue;
        for (const int column : {1, 2}) {
            const auto name = row.value(column).string();
            if (name && name->contains(u'@')) {
                map.insert(*identifier, name->toLower());
                break;
            }
        }
    }
    return map;
}

int MailSource::accountCount(SQLite &db)
{
    QSet<QString> hosts;
    for (const SQLRow &row : optionalRows(db, kMailboxURLs)) {
        const auto url = row.value(0).string();
        if (!url)
            continue;
        const QString host = QUrl(*url).host().toLower();
        if (host.isEmpty() || host == QLatin1String("local") || host == QLatin1String("localhost"))
            continue;
        hosts.insert(host);
    }
    return int(hosts.size());
}

namespace {

// The line a reply's quoted part opens with, in the languages mail clients write it, on one line
// or wrapped onto the next: "On Tue, Ann wrote:", "Am Mo., 4. Juli 2022 um 08:13 Uhr schrieb Max
// <max@example.com>:", "Le lun. 4 juil. 2022 à 08:13, Jean <j@example.fr> a écrit :", "El lun,
// 4 jul 2022 a las 8:13, Ana escribió:", "Op ma 4 jul. 2022 om 08:13 schreef Jan:" (Outlook for
// Mac: "Op 28/10/2021 12:46 heeft Jan <j@example.nl> geschreven:"), "Il giorno lun 4 lug 2022 alle
// ore 08:13 Mario <m@example.it> ha scritto:", "Em seg., 4 de jul. de 2022 às 08:13, João
// <j@example.com.br> escreveu:".
bool attribution(const QString &line, const QString &next)
{
    static const struct
    {
        QLatin1String opens;
        QString says;
    } kForms[] = {{QLatin1String("On "), QStringLiteral("wrote")},
                  {QLatin1String("Am "), QStringLiteral("schrieb")},
                  {QLatin1String("Le "), QStringLiteral("a \u00e9crit")},
                  {QLatin1String("El "), QStringLiteral("escribi\u00f3")},
                  {QLatin1String("Op "), QStringLiteral("schreef")},
                  {QLatin1String("Op "), QStringLiteral("geschreven")},
                  {QLatin1String("Il giorno "), QStringLiteral("ha scritto")},
                  {QLatin1String("Em "), QStringLiteral("escreveu")}};
    for (const auto &form : kForms) {
        if (!line.startsWith(form.opens))
            continue;
        if (line.endsWith(u':') && line.contains(form.says))
            return true;
        if (next.endsWith(u':') && (line + u' ' + next).contains(form.says))
            return true;
    }
    return false;
}

// The name of a header line ("Envoyé" of "Envoyé : lundi"), without the blanks French writes
// before its colon; empty when the line has no colon near its start.
QString fieldName(const QString &line)
{
    const qsizetype colon = line.indexOf(u':');
    if (colon < 1 || colon > 16)
        return {};
    QString name = line.left(colon);
    while (!name.isEmpty() && (name.back().isSpace() || name.back() == QChar(0x00A0) || name.back() == QChar(0x202F)))
        name.chop(1);
    return name;
}

// A header block as Outlook writes one above the message it answers or forwards: "From:" with
// "Sent:" or "Date:" and "To:" or "Subject:" in the lines right after it, in each language Outlook
// ships (German "Von:", "Gesendet:", "An:", "Betreff:"; French "De :", "Envoyé :", "À :", "Objet :";
// …). However short the reply above it, what follows is the history.
bool headerBlock(const QStringList &lines, qsizetype at)
{
    static const struct
    {
        QString from;
        QStringList sent;
        QStringList addressed;
    } kLanguages[] = {
        {QStringLiteral("From"),
         {QStringLiteral("Sent"), QStringLiteral("Date")},
         {QStringLiteral("To"), QStringLiteral("Subject")}},
        {QStringLiteral("Von"),
         {QStringLiteral("Gesendet"), QStringLiteral("Datum")},
         {QStringLiteral("An"), QStringLiteral("Betreff")}},
        {QStringLiteral("De"),
         {QStringLiteral("Envoy\u00e9"), QStringLiteral("Date")},
         {QStringLiteral("\u00c0"), QStringLiteral("Objet")}},
        {QStringLiteral("De"),
         {QStringLiteral("Enviado"), QStringLiteral("Fecha")},
         {QStringLiteral("Para"), QStringLiteral("Asunto")}},
        {QStringLiteral("Van"),
         {QStringLiteral("Verzonden"), QStringLiteral("Datum")},
         {QStringLiteral("Aan"), QStringLiteral("Onderwerp")}},
        {QStringLiteral("Da"),
         {QStringLiteral("Inviato"), QStringLiteral("Data")},
         {QStringLiteral("A"), QStringLiteral("Oggetto")}},
        {QStringLiteral("De"),
         {QStringLiteral("Enviado"), QStringLiteral("Enviada"), QStringLiteral("Data")},
         {QStringLiteral("Para"), QStringLiteral("Assunto")}},
    };
    const QString first = fieldName(Text::trimSpacesAndTabs(lines[at]));
    if (first.isEmpty())
        return false;
    QStringList names;
    for (qsizetype i = at + 1; i < lines.size() && i <= at + 6; ++i)
        names.append(fieldName(Text::trimSpacesAndTabs(lines[i])));
    const auto any = [&names](const QStringList &wanted) {
        return std::any_of(names.cbegin(), names.cend(), [&](const QString &name) { return wanted.contains(name); });
    };
    return std::any_of(std::begin(kLanguages), std::end(kLanguages), [&](const auto &language) {
        return first == language.from && any(language.sent) && any(language.addressed);
    });
}

// The rule Outlook writes above a quoted message, in its languages: "-----Original Message-----",
// "-----Ursprüngliche Nachricht-----", "-----Message d'origine-----", "-----Mensaje original-----",
// "-----Oorspronkelijk bericht-----", "-----Messaggio originale-----", "-----Mensagem original-----".
bool originalMessageRule(const QString &line)
{
    static const QString kRules[] = {
        QStringLiteral("-----Original Message"),       QStringLiteral("-----Urspr\u00fcngliche Nachricht"),
        QStringLiteral("-----Message d'origine"),      QStringLiteral("-----Mensaje original"),
        QStringLiteral("-----Oorspronkelijk bericht"), QStringLiteral("-----Messaggio originale"),
        QStringLiteral("-----Mensagem original")};
    return std::any_of(std::begin(kRules), std::end(kRules),
                       [&line](const QString &rule) { return line.startsWith(rule, Qt::CaseInsensitive); });
}

} // namespace

QString MailSource::stripQuoted(const QString &text)
{
    static const QRegularExpression blankRun(QStringLiteral("\\n[ \\t]*\\n(?:[ \\t]*\\n)+"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    const QStringList lines = text.split(u'\n');
    QStringList kept;
    // Quoted lines are dropped, but the sender's own lines after them are kept: a reply written
    // below its quote, or answers between quoted blocks. Blank lines after a quote wait until
    // more of the sender's text comes.
    bool afterQuote = false;
    QStringList waiting;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = Text::trimSpacesAndTabs(lines[i]);
        if (line.startsWith(u'>')) {
            afterQuote = true;
            waiting.clear();
            continue;
        }
        const QString next = i + 1 < lines.size() ? Text::trimSpacesAndTabs(lines[i + 1]) : QString();
        // The rest starts a history with nothing of the sender's after it.
        if (attribution(line, next) || headerBlock(lines, i) || originalMessageRule(line) ||
            line.startsWith(QLatin1String("________________________________")) ||
            (line.startsWith(QLatin1String("From: ")) && kept.size() >= 3))
            break;
        if (afterQuote && line.isEmpty()) {
            waiting.append(lines[i]);
            continue;
        }
        kept.append(waiting);
        waiting.clear();
        kept.append(lines[i]);
    }
    QString out = kept.join(u'\n');
    if (Text::isBlank(out)) {
        // Nothing is left above the quoted part: a forward, whose whole text Mail writes quoted
        // ("> Begin forwarded message:"). The quoted text is the message then, without its marks.
        QStringList unquoted;
        unquoted.reserve(lines.size());
        for (const QString &line : lines)
            unquoted.append(withoutQuoteMarks(line));
        out = unquoted.join(u'\n');
    }
    out.replace(blankRun, QStringLiteral("\n\n"));
    return out;
}

} // namespace Corvick
