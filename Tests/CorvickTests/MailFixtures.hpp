// Fixtures with the layout of Mail's data under a temporary home folder: the envelope database,
// the accounts database and message files in their mailbox folders.
#pragma once

#include "Corvick/Readers/MailSource.hpp"
#include "SourceFixtures.hpp"

namespace CorvickTest {

// "~/Library/Mail/V10/MailData/Envelope Index" with the tables and columns the reader uses. Value
// columns carry no declared type, so a test can store any storage class.
class EnvelopeDb : public FixtureDb
{
public:
    static QString rootUnder(const QString &home) { return home + QStringLiteral("/Library/Mail/V10"); }
    static QString pathUnder(const QString &home)
    {
        return rootUnder(home) + QStringLiteral("/MailData/Envelope Index");
    }

    // With `globalIDs` the tables link as Mail's own databases do: messages.global_message_id names
    // the global data row, and message_id (on both tables) is the message's 64-bit key. Without it
    // messages.message_id names the global data row.
    explicit EnvelopeDb(const QString &home, bool labels = false, bool globalIDs = false)
        : FixtureDb(pathUnder(home))
        , m_globalIDs(globalIDs)
    {
        exec(QByteArray("CREATE TABLE messages (ROWID INTEGER PRIMARY KEY, conversation_id, mailbox, sender, subject, "
                        "summary, message_id, ") +
             (globalIDs ? "global_message_id, " : "") +
             "date_received, deleted DEFAULT 0, unsubscribe_type DEFAULT 0, list_id_hash DEFAULT 0);"
             "CREATE TABLE mailboxes (ROWID INTEGER PRIMARY KEY, url);"
             "CREATE TABLE addresses (ROWID INTEGER PRIMARY KEY, address, comment);"
             "CREATE TABLE subjects (ROWID INTEGER PRIMARY KEY, subject);"
             "CREATE TABLE summaries (ROWID INTEGER PRIMARY KEY, summary);"
             "CREATE TABLE message_global_data (ROWID INTEGER PRIMARY KEY, " +
             (globalIDs ? "message_id, " : "") +
             "message_id_header);"
             "CREATE TABLE recipients (message, address, type, position);");
        if (labels)
            exec("CREATE TABLE labels (message_id, mailbox_id);");
    }
    void exec(const QByteArray &sql) { FixtureDb::exec(sql.constData()); }
    using FixtureDb::exec;

    qint64 mailbox(const QString &url) { return run("INSERT INTO mailboxes (url) VALUES (?)", {url}); }
    qint64 address(const QString &address, Cell comment = nullptr)
    {
        return run("INSERT INTO addresses (address, comment) VALUES (?, ?)", {address, comment});
    }

    struct Message
    {
        qint64 conversation = 1;
        qint64 mailbox = 0;
        qint64 sender = 0; // an addresses row; 0 for none
        Cell subject = nullptr;
        Cell summary = nullptr;
        // The Message-ID header as Mail stored it; null leaves the global data row out.
        Cell messageID = nullptr;
        // Shared by copies of one message in several mailboxes; 0 makes a new global data row.
        qint64 globalRow = 0;
        // With global ids: the message's 64-bit key; 0 derives one from the global data row.
        qint64 key = 0;
        Cell received = qint64(1'700'000'000);
        qint64 deleted = 0;
        Cell unsubscribe = qint64(0);
        Cell listID = qint64(0);
        qint64 row = 0; // an explicit ROWID, else the next one
    };

    // The message row; its global data row is `globalRow` or a new one holding `messageID`.
    qint64 message(const Message &m)
    {
        Cell subject = nullptr;
        if (!std::holds_alternative<std::nullptr_t>(m.subject))
            subject = run("INSERT INTO subjects (subject) VALUES (?)", {m.subject});
        Cell summary = nullptr;
        if (!std::holds_alternative<std::nullptr_t>(m.summary))
            summary = run("INSERT INTO summaries (summary) VALUES (?)", {m.summary});
        Cell row = m.row ? Cell(m.row) : Cell(nullptr);
        Cell sender = m.sender ? Cell(m.sender) : Cell(nullptr);
        qint64 global = m.globalRow;
        if (m_globalIDs) {
            if (!global) {
                global = run("INSERT INTO message_global_data (message_id_header) VALUES (?)", {m.messageID});
                run("UPDATE message_global_data SET message_id = ? WHERE ROWID = ?",
                    {m.key ? m.key : keyOf(global), global});
            }
            return run("INSERT INTO messages (ROWID, conversation_id, mailbox, sender, subject, summary, message_id, "
                       "global_message_id, date_received, deleted, unsubscribe_type, list_id_hash) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {row, m.conversation, m.mailbox, sender, subject, summary, m.key ? m.key : keyOf(global), global,
                        m.received, m.deleted, m.unsubscribe, m.listID});
        }
        if (!global)
            global = run("INSERT INTO message_global_data (message_id_header) VALUES (?)", {m.messageID});
        return run("INSERT INTO messages (ROWID, conversation_id, mailbox, sender, subject, summary, message_id, "
                   "date_received, deleted, unsubscribe_type, list_id_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {row, m.conversation, m.mailbox, sender, subject, summary, global, m.received, m.deleted,
                    m.unsubscribe, m.listID});
    }
    // The global data row of a message row, for its copies.
    qint64 globalOf(qint64 row)
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(handle(),
                           m_globalIDs ? "SELECT global_message_id FROM messages WHERE ROWID = ?"
                                       : "SELECT message_id FROM messages WHERE ROWID = ?",
                           -1, &statement, nullptr);
        sqlite3_bind_int64(statement, 1, row);
        qint64 out = 0;
        if (sqlite3_step(statement) == SQLITE_ROW)
            out = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return out;
    }
    void recipient(qint64 message, qint64 address, qint64 type = 0, qint64 position = 0)
    {
        run("INSERT INTO recipients (message, address, type, position) VALUES (?, ?, ?, ?)",
            {message, address, type, position});
    }
    void label(qint64 message, qint64 mailbox)
    {
        run("INSERT INTO labels (message_id, mailbox_id) VALUES (?, ?)", {message, mailbox});
    }

private:
    // A key of the size Mail's are, told apart by the global data row.
    static qint64 keyOf(qint64 global) { return 7'205'759'403'792'793'600 + global; }
    bool m_globalIDs = false;
};

// "~/Library/Accounts/Accounts4.sqlite".
class AccountsDb : public FixtureDb
{
public:
    static QString pathUnder(const QString &home)
    {
        return home + QStringLiteral("/Library/Accounts/Accounts4.sqlite");
    }

    explicit AccountsDb(const QString &path)
        : FixtureDb(path)
    {
        exec("CREATE TABLE ZACCOUNT (Z_PK INTEGER PRIMARY KEY, ZIDENTIFIER, ZUSERNAME, ZPARENTACCOUNT);");
    }
    qint64 account(Cell identifier, Cell user, Cell parent = nullptr)
    {
        return run("INSERT INTO ZACCOUNT (ZIDENTIFIER, ZUSERNAME, ZPARENTACCOUNT) VALUES (?, ?, ?)",
                   {identifier, user, parent});
    }
};

// The message file bytes Mail writes: the count line, the message, a property list.
inline QByteArray emlxFile(const QByteArray &message)
{
    return QByteArray::number(message.size()) + '\n' + message +
           "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict/></plist>\n";
}

// Writes the message file of `row` into a mailbox folder ("<root>/<account>/INBOX.mbox").
inline void writeEmlx(const QString &mailboxFolder, qint64 row, const QByteArray &message, bool partial = false)
{
    const QString file = mailboxFolder + u'/' + Corvick::MailSource::messageStem(row) +
                         (partial ? QStringLiteral(".partial.emlx") : QStringLiteral(".emlx"));
    if (!writeFile(file, emlxFile(message)))
        throw std::runtime_error("cannot write the message file");
}

} // namespace CorvickTest
