// A Mail data folder of generated messages: the envelope database, the accounts database and the
// message files, in the folders Mail keeps them in; and the floor of the Mail reader's collection:
// the same statements through the SQLite C API plus reading the same files and converting their
// bodies with iconv.
#pragma once

#include "Corvick/Readers/MailSource.hpp"
#include "Support/SqliteFixture.hpp"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <iconv.h>
#include <sqlite3.h>

namespace CorvickBench {

// Lays out a generated Mail folder on disk and replays one collection over it with as little work
// as possible. The row number m decides a message's conversation, account, mailbox, sender, date,
// body shape and whether it has a file. generate() writes both databases and the files from those
// rules, and collectFloor() uses them again to get from a row id to a file path and a character
// set. So the floor has to run on a folder that generate() filled with the same field values.
inline const char *const kMailBoxes[] = {"INBOX", "Sent Messages", "Archive", "Receipts", "Travel"};

// Set the paths and sizes before generate() and leave them unchanged until the last
// collectFloor(), since the rules below compute from them each time. `changed` must lie between 1
// and `conversations`, because conversations / changed is a divisor in changedConversation(), and
// it has to divide `conversations` evenly for exactly `changed` conversations to match.
struct MailDatabase
{
    // The Mail data folder (".../Library/Mail/V10") and the accounts database.
    QString root;
    QString accountsPath;
    int messages = 50'000;
    int conversations = 10'000;
    // The accounts database names these four.
    static constexpr int accounts = 4;
    int senders = 2'000;
    int changed = 50;
    int files = 5'000;
    // Row m is dated firstDate + m * 60, so dates rise with the row ids and the last rows are also
    // the newest: row 49,999 is dated 1,602,999,940.
    qint64 firstDate = 1'600'000'000;

    // The last `changed` rows go to as many different conversations, so a cursor that many rows
    // before the end finds exactly that many changed conversations.
    int conversationOf(int m) const
    {
        // By default rows 0 to 49,949 go round the 10,000 conversations, and the last 50 advance
        // by 10,000 / 50 = 200: row 49,950 lands in conversation 0, row 49,951 in 200 and row
        // 49,999 in 9,800.
        return m < messages - changed ? m % conversations : (m - (messages - changed)) * (conversations / changed);
    }
    // The same multiples that conversationOf() gives the last rows, found without a lookup: 0, 200
    // and so on up to 9,800 by default.
    bool changedConversation(int c) const { return c % (conversations / changed) == 0; }
    // Every conversation's third message is the owner's reply, in a Sent mailbox.
    bool fromOwner(int m) const { return m < messages - changed && m / conversations == 2; }
    // Every message of the changed conversations has a file, and the newest rows up to `files` files.
    bool hasFile(int m, int changedRows) const
    {
        // `changedRows` must be the full count of rows in changed conversations. By default that
        // is 300, five early rows and one late row in each of 50, which leaves 5,000 - 300 = 4,700
        // for the newest rows, from 45,300 on. 73 changed rows in that range pass both tests, so
        // 4,927 files are written.
        return changedConversation(conversationOf(m)) || m >= messages - (files - changedRows);
    }
    // Depends on the conversation alone, so the owner's reply lands in the same account as the
    // messages it answers.
    int accountOf(int c) const { return c % accounts; }
    // Mailbox rows: account a's box b is row a * 5 + b + 1.
    int mailboxOf(int m) const { return accountOf(conversationOf(m)) * 5 + (fromOwner(m) ? 1 : 0) + 1; }
    QString mailboxFolder(int mailbox) const
    {
        // Undoes mailboxOf(): row 7 gives (7 - 1) / 5 = 1 and (7 - 1) % 5 = 1, the Sent Messages
        // folder of ACCT-1. The 5 is the length of kMailBoxes and is repeated in mailboxOf() and
        // in the folder loop of generate(), so another box name means changing all of them.
        return root + QStringLiteral("/ACCT-%1/").arg((mailbox - 1) / 5) +
               QLatin1String(kMailBoxes[(mailbox - 1) % 5]) + QStringLiteral(".mbox");
    }

    QByteArray messageBytes(int m) const
    {
        const QByteArray id = QByteArray::number(m);
        const QByteArray head = "From: Sender <s" + id + "@example.com>\r\nSubject: Roof repair " + id +
                                "\r\nMessage-ID: <m" + id + "@example.com>\r\nMIME-Version: 1.0\r\n";
        const QByteArray words = "Hello, the roof over unit " + id +
                                 " leaks again after the storm. Could you send someone this week? Thanks.\r\n";
        // The remainder spreads four body encodings evenly over the rows. collectFloor() relies on
        // remainder 1 being the ISO-8859-1 shape, so the two have to change together.
        switch (m % 4) {
        case 0:
            return head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + words.repeated(6) +
                   "\r\nOn Mon, 1 Jan 2024, Owner wrote:\r\n> earlier words\r\n> more\r\n";
        case 1:
            // =E9 and =E0 each stand for one ISO-8859-1 byte, and the = before the line break is a
            // soft break that vanishes on decoding. `words` holds no = sign, so it can follow
            // without escaping.
            return head +
                   "Content-Type: text/plain; charset=\"ISO-8859-1\"\r\nContent-Transfer-Encoding: "
                   "quoted-printable\r\n\r\n" +
                   QByteArray("Caf=E9 au lait, d=E9j=E0 vu. ").repeated(8) + "=\r\n" + words.repeated(4);
        case 2:
            return head + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                   words.repeated(6).toBase64(QByteArray::Base64Encoding) + "\r\n";
        default:
            // The HTML part comes before the plain one, so taking the first part does not yield
            // the plain text.
            return head + "Content-Type: multipart/alternative; boundary=\"----=_Part_" + id +
                   "\"\r\n\r\n------=_Part_" + id +
                   "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><head><style>p{}</style></head><body><p>" +
                   words.repeated(6) + "</p></body></html>\r\n------=_Part_" + id +
                   "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + words.repeated(6) + "\r\n------=_Part_" +
                   id + "--\r\n";
        }
    }

    // Needs paths without earlier databases: create() opens an existing file as it stands, and the
    // CREATE TABLE that follows would then fail and end the program.
    void generate() const
    {
        // Counted before any file is written, because hasFile() subtracts it from `files` for the
        // first row as for the last.
        int changedRows = 0;
        for (int m = 0; m < messages; ++m)
            changedRows += changedConversation(conversationOf(m)) ? 1 : 0;
        sqlite3 *db = create(root + QStringLiteral("/MailData/Envelope Index"));
        exec(db,
             "CREATE TABLE messages (ROWID INTEGER PRIMARY KEY, conversation_id INTEGER, mailbox INTEGER, sender "
             "INTEGER, subject INTEGER, summary INTEGER, message_id INTEGER, date_received INTEGER, deleted INTEGER, "
             "unsubscribe_type INTEGER, list_id_hash INTEGER);"
             "CREATE TABLE mailboxes (ROWID INTEGER PRIMARY KEY, url TEXT);"
             "CREATE TABLE addresses (ROWID INTEGER PRIMARY KEY, address TEXT, comment TEXT);"
             "CREATE TABLE subjects (ROWID INTEGER PRIMARY KEY, subject TEXT);"
             "CREATE TABLE summaries (ROWID INTEGER PRIMARY KEY, summary TEXT);"
             "CREATE TABLE message_global_data (ROWID INTEGER PRIMARY KEY, message_id_header TEXT);"
             "CREATE TABLE recipients (ROWID INTEGER PRIMARY KEY, message INTEGER, address INTEGER, type INTEGER, "
             "position INTEGER);"
             "CREATE INDEX messages_conversation ON messages (conversation_id, date_received);"
             "CREATE INDEX messages_mailbox ON messages (mailbox);"
             "CREATE INDEX recipients_message ON recipients (message);");
        sqlite3_stmt *mailbox = prepare(db, "INSERT INTO mailboxes (url) VALUES (?)");
        // Insertion order produces the row ids that mailboxOf() computes: account 0 gets mailboxes
        // 1 to 5, account 1 gets 6 to 10.
        for (int a = 0; a < accounts; ++a) {
            for (const char *box : kMailBoxes) {
                // The URL holds Sent%20Messages while the folder on disk keeps its space; the
                // floor's '%Sent%' pattern matches the encoded form.
                bindText(mailbox, 1, "imap://ACCT-" + QByteArray::number(a) + "/" + QUrl::toPercentEncoding(box));
                step(mailbox);
            }
        }
        sqlite3_stmt *address = prepare(db, "INSERT INTO addresses (address, comment) VALUES (?, ?)");
        // The owner has to go in first to hold address row 1, which puts sender s at row s + 2.
        // The message and recipient rows below count on both.
        bindText(address, 1, "me@example.com");
        step(address);
        for (int s = 0; s < senders; ++s) {
            bindText(address, 1, "s" + QByteArray::number(s) + "@example.com");
            bindText(address, 2, "Sender " + QByteArray::number(s));
            step(address);
        }
        sqlite3_stmt *subject = prepare(db, "INSERT INTO subjects (subject) VALUES (?)");
        for (int c = 0; c < conversations; ++c) {
            bindText(subject, 1, "Roof repair " + QByteArray::number(c));
            step(subject);
        }
        sqlite3_stmt *summary = prepare(db, "INSERT INTO summaries (summary) VALUES (?)");
        sqlite3_stmt *global = prepare(db, "INSERT INTO message_global_data (message_id_header) VALUES (?)");
        sqlite3_stmt *message = prepare(db, "INSERT INTO messages (conversation_id, mailbox, sender, subject, summary, "
                                            "message_id, date_received, deleted, unsubscribe_type, list_id_hash) "
                                            "VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, 0)");
        sqlite3_stmt *recipient =
            prepare(db, "INSERT INTO recipients (message, address, type, position) VALUES (?, ?, 0, 0)");
        for (int m = 0; m < messages; ++m) {
            const int c = conversationOf(m);
            // Conversation 2,001 gets address row 2 + 2001 % 2000 = 3, which is s1. The recipient
            // bound further down is the other side of the exchange: that sender for the owner's
            // reply, the owner otherwise.
            const qint64 sender = fromOwner(m) ? 1 : 2 + c % senders;
            bindText(summary, 1, "The roof over unit " + QByteArray::number(m) + " leaks again after the storm.");
            step(summary);
            bindText(global, 1, "<m" + QByteArray::number(m) + "@example.com>");
            step(global);
            sqlite3_bind_int64(message, 1, c);
            sqlite3_bind_int64(message, 2, mailboxOf(m));
            sqlite3_bind_int64(message, 3, sender);
            sqlite3_bind_int64(message, 4, c + 1);
            // Summaries, global rows and messages are each inserted once per pass into tables that
            // began empty, so all three share the id m + 1.
            sqlite3_bind_int64(message, 5, m + 1);
            sqlite3_bind_int64(message, 6, m + 1);
            sqlite3_bind_int64(message, 7, firstDate + qint64(m) * 60);
            step(message);
            sqlite3_bind_int64(recipient, 1, m + 1);
            sqlite3_bind_int64(recipient, 2, fromOwner(m) ? 2 + c % senders : 1);
            step(recipient);
        }
        // SQLite refuses to close a connection that still has unfinalized statements.
        for (sqlite3_stmt *statement : {mailbox, address, subject, summary, global, message, recipient})
            sqlite3_finalize(statement);
        // Ends the transaction create() opened; closing without it would roll every row back.
        exec(db, "COMMIT");
        sqlite3_close(db);

        sqlite3 *accountsDb = create(accountsPath);
        // The identifiers must match the ACCT names in the mailbox URLs and folders. No row has a
        // parent, so the floor's LEFT JOIN finds null there. The script ends in COMMIT because
        // create() opened a transaction here too.
        exec(accountsDb, "CREATE TABLE ZACCOUNT (Z_PK INTEGER PRIMARY KEY, ZIDENTIFIER TEXT, ZUSERNAME TEXT, "
                         "ZPARENTACCOUNT INTEGER);"
                         "INSERT INTO ZACCOUNT (ZIDENTIFIER, ZUSERNAME) VALUES ('ACCT-0', 'me@example.com'), "
                         "('ACCT-1', 'me@example.com'), ('ACCT-2', 'me@example.com'), ('ACCT-3', 'me@example.com');"
                         "COMMIT");
        sqlite3_close(accountsDb);

        // Covers all 20 mailboxes, although messages land only in INBOX and Sent Messages; the
        // other boxes keep just an empty Data folder.
        for (int mailboxRow = 1; mailboxRow <= accounts * 5; ++mailboxRow)
            QDir().mkpath(mailboxFolder(mailboxRow) + QStringLiteral("/Data"));
        // Mail's own folder beside the mailboxes, with the kind of bulk a walk must skip.
        for (int i = 0; i < 200; ++i)
            QDir().mkpath(root + QStringLiteral("/MailData/Signatures/s%1").arg(i));
        for (int m = 0; m < messages; ++m) {
            if (!hasFile(m, changedRows))
                continue;
            const QByteArray bytes = messageBytes(m);
            // The stem comes from the ROWID, m + 1, so a database row is enough to find its file.
            const QString path =
                mailboxFolder(mailboxOf(m)) + u'/' + Corvick::MailSource::messageStem(m + 1) + QStringLiteral(".emlx");
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write a message file");
            // The first line counts the message bytes alone, without itself or the property list
            // behind them, which tells a reader where the message ends.
            file.write(QByteArray::number(bytes.size()) + '\n' + bytes + "<?xml version=\"1.0\"?><plist/>\n");
        }
    }

// Joined to its neighbours as adjacent string literals, so it has to stay a literal, and each
// query using it must name the mailboxes table mb. No generated box name matches a pattern: the
// filter costs time here but drops no row.
#define FILTER                                                                                                         \
    "mb.url NOT LIKE '%Drafts%' AND mb.url NOT LIKE '%Trash%' AND mb.url NOT LIKE '%Spam%' AND mb.url NOT LIKE "       \
    "'%Junk%' AND mb.url NOT LIKE '%Outbox%' AND mb.url NOT LIKE '%SendLater%' AND mb.url NOT LIKE '%Deleted%'"

    // The file's body converted from its character set with iconv, as the floor of decoding.
    static void convert(const QByteArray &bytes, const char *charset, qint64 &sink)
    {
        iconv_t descriptor = iconv_open("UTF-8", charset);
        // Twice the input is enough: an ISO-8859-1 byte becomes at most two UTF-8 bytes, and UTF-8
        // input keeps its length. Leaving the buffer uninitialized keeps filling it out of the
        // measured time.
        QByteArray out(bytes.size() * 2 + 16, Qt::Uninitialized);
        char *in = const_cast<char *>(bytes.constData());
        size_t inLeft = size_t(bytes.size());
        char *target = out.data();
        size_t outLeft = size_t(out.size());
        // The input is the file as read, with its length line and headers; base64 and
        // quoted-printable text passes through still encoded.
        iconv(descriptor, &in, &inLeft, &target, &outLeft);
        iconv_close(descriptor);
        // iconv counts outLeft down as it writes, so this adds the unused space, a number that
        // depends on the conversion having run.
        sink += qint64(outLeft);
    }

    // With `idleAddresses` false, a collection that finds no conversation stops there, as the reader
    // does: the owner's addresses and the account map serve only the conversations it reads.
    qint64 collectFloor(qint64 after, bool idleAddresses = true) const
    {
        // Values read are folded into this sum. The total means nothing in itself, but returning
        // it gives the reads a result that the compiler cannot discard.
        qint64 sink = 0;
        sqlite3 *db = openReadOnly(root + QStringLiteral("/MailData/Envelope Index"));
        sqlite3_stmt *top = prepare(db, "SELECT IFNULL(MAX(ROWID), 0) FROM messages");
        readRows(top, sink);
        sqlite3_finalize(top);
        // With the defaults, `after` = 49,950 selects rows 49,951 to 50,000 and so finds 50
        // conversations.
        const QByteArray query = "SELECT DISTINCT m.conversation_id FROM messages m JOIN mailboxes mb ON mb.ROWID = "
                                 "m.mailbox\nWHERE m.deleted = 0 AND m.ROWID > " +
                                 QByteArray::number(after) + " AND m.date_received > 0 AND " FILTER " ";
        sqlite3_stmt *conversations = prepare(db, query.constData());
        QList<qint64> found;
        readRows(conversations, sink, [&](int, qint64 value) { found.append(value); });
        sqlite3_finalize(conversations);
        if (found.isEmpty() && !idleAddresses) {
            sqlite3_close(db);
            return sink;
        }
        sqlite3 *accountsDb = openReadOnly(accountsPath);
        sqlite3_stmt *accountRows =
            prepare(accountsDb, "SELECT c.ZIDENTIFIER, c.ZUSERNAME, p.ZUSERNAME FROM ZACCOUNT c LEFT "
                                "JOIN ZACCOUNT p ON p.Z_PK = c.ZPARENTACCOUNT");
        readRows(accountRows, sink);
        sqlite3_finalize(accountRows);
        sqlite3_close(accountsDb);
        sqlite3_stmt *sent =
            prepare(db, "SELECT DISTINCT a.address FROM messages m JOIN mailboxes mb ON mb.ROWID = "
                        "m.mailbox\nJOIN addresses a ON a.ROWID = m.sender WHERE mb.url LIKE '%Sent%'");
        readRows(sent, sink);
        sqlite3_finalize(sent);
        // The generated database has no labels table, so this costs a lookup and returns no row.
        sqlite3_stmt *labels = prepare(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='labels'");
        readRows(labels, sink);
        sqlite3_finalize(labels);
        if (found.isEmpty()) {
            sqlite3_close(db);
            return sink;
        }
        // Compiled once and run for each conversation. The LEFT JOINs keep a message whose sender,
        // subject or summary row is absent.
        sqlite3_stmt *thread = prepare(
            db, "SELECT m.ROWID, a.address, a.comment, s.subject, su.summary, m.date_received, mb.url,\n"
                "       m.unsubscribe_type, m.list_id_hash, g.message_id_header, m.message_id, 0\nFROM messages m\n"
                "JOIN mailboxes mb ON mb.ROWID = m.mailbox\nLEFT JOIN addresses a ON a.ROWID = m.sender\n"
                "LEFT JOIN subjects s ON s.ROWID = m.subject\nLEFT JOIN summaries su ON su.ROWID = m.summary\n"
                "LEFT JOIN message_global_data g ON g.ROWID = m.message_id\n"
                "WHERE m.conversation_id = ? AND m.deleted = 0 AND " FILTER " AND m.date_received >= ?\n"
                "ORDER BY m.date_received DESC, m.ROWID DESC LIMIT ?");
        sqlite3_stmt *participants =
            prepare(db, "SELECT a.address FROM recipients r JOIN addresses a ON a.ROWID=r.address WHERE r.message=?");
        sqlite3_stmt *recipient = prepare(db, "SELECT a.address FROM recipients r JOIN addresses a ON a.ROWID = "
                                              "r.address\nWHERE r.message = ? ORDER BY r.type, r.position");
        for (const qint64 conversation : std::as_const(found)) {
            // readRows() clears the bindings when it finishes, so all three are bound again each
            // round. The date limit of 0 admits every generated row, and 40 is well above the six
            // messages a conversation has at most by default.
            sqlite3_bind_int64(thread, 1, conversation);
            sqlite3_bind_int64(thread, 2, 0);
            sqlite3_bind_int64(thread, 3, 40);
            QList<qint64> rows;
            // Column 0 is the ROWID. Other integer columns, the date among them, reach this
            // callback too and must not be taken for rows.
            readRows(thread, sink, [&](int column, qint64 value) {
                if (column == 0)
                    rows.append(value);
            });
            // The rows arrive newest first, so this keeps the newest five. Conversation 200 has
            // six by default: ids 49,952, 40,201, 30,201, 20,201 and 10,201 stay, and 201 is
            // dropped.
            rows.resize(std::min<qsizetype>(rows.size(), 5));
            for (const qint64 row : std::as_const(rows)) {
                sqlite3_bind_int64(participants, 1, row);
                readRows(participants, sink);
                const int m = int(row - 1);
                const QString path = mailboxFolder(mailboxOf(m)) + u'/' + Corvick::MailSource::messageStem(row) +
                                     QStringLiteral(".emlx");
                QFile file(path);
                // Rows outside hasFile() have no file and are passed over. A cursor `changed` rows
                // before the end meets only changed conversations, whose messages all have one.
                if (file.open(QIODevice::ReadOnly))
                    convert(file.readAll(), m % 4 == 1 ? "ISO-8859-1" : "UTF-8", sink);
            }
            // `rows` cannot be empty here: the message that put the conversation in `found` passes
            // this query's conditions as well.
            sqlite3_bind_int64(recipient, 1, rows.first());
            readRows(recipient, sink);
        }
        for (sqlite3_stmt *statement : {thread, participants, recipient})
            sqlite3_finalize(statement);
        sqlite3_close(db);
        return sink;
    }
};

#undef FILTER

} // namespace CorvickBench
