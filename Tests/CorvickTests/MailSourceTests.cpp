// The Mail reader against fixture envelope and accounts databases and real message files under a
// temporary home folder.
#include "Corvick/Readers/Contacts.hpp"
#include "Corvick/Readers/LocalMailReader.hpp"
#include "Corvick/Readers/MailSource.hpp"
#include "MailFixtures.hpp"

#include <QDir>

#include <algorithm>

namespace MailSourceTestsFile {
namespace {

using namespace Corvick;
using namespace CorvickTest;

constexpr qint64 kStart = 1'700'000'000;

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

QByteArray plainMessage(const QByteArray &body, const QByteArray &headers = {})
{
    return headers + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

QList<ThreadCtx> byID(QList<ThreadCtx> threads)
{
    std::sort(threads.begin(), threads.end(), [](const ThreadCtx &a, const ThreadCtx &b) { return a.id < b.id; });
    return threads;
}

class MailSourceTest : public HomeTest
{
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        db.emplace(path(), labels(), globalIDs());
        inbox = db->mailbox(QStringLiteral("imap://ACCT-1/INBOX"));
        sent = db->mailbox(QStringLiteral("imap://ACCT-1/Sent%20Messages"));
        archive = db->mailbox(QStringLiteral("imap://ACCT-1/Archive"));
        ann = db->address(QStringLiteral("Ann@Example.com"), QStringLiteral("Ann Smith"));
        me = db->address(QStringLiteral("me@example.com"));
        bob = db->address(QStringLiteral("bob@example.com"), QStringLiteral(""));
    }
    virtual bool labels() const { return false; }
    virtual bool globalIDs() const { return false; }

    QString root() const { return EnvelopeDb::rootUnder(path()); }
    QString inboxFolder() const { return root() + QStringLiteral("/ACCT-1/INBOX.mbox"); }
    QString archiveFolder() const { return root() + QStringLiteral("/ACCT-1/Archive.mbox"); }

    MailSource::Result collect(qint64 after = 0, Contacts *contacts = nullptr,
                               QStringList mine = {QStringLiteral("ME@example.com")})
    {
        return MailSource::collect(after, at(kStart - 86'400), contacts, mine);
    }
    MailSource::Result scan(qint64 scanAfter, qint64 notBefore = kStart - 86'400)
    {
        return MailSource::collect(0, at(notBefore), nullptr, {QStringLiteral("me@example.com")}, true, scanAfter);
    }
    // One message from `sender` in `mailbox` of conversation `conversation`.
    qint64 mail(qint64 conversation, qint64 mailbox, qint64 sender, qint64 received, Cell subject = nullptr,
                Cell summary = nullptr, Cell messageID = nullptr)
    {
        EnvelopeDb::Message m;
        m.conversation = conversation;
        m.mailbox = mailbox;
        m.sender = sender;
        m.received = received;
        m.subject = subject;
        m.summary = summary;
        m.messageID = messageID;
        return db->message(m);
    }

    std::optional<EnvelopeDb> db;
    qint64 inbox = 0, sent = 0, archive = 0;
    qint64 ann = 0, me = 0, bob = 0;
};

class MailLabelsTest : public MailSourceTest
{
protected:
    bool labels() const override { return true; }
};

class MailGlobalIDsTest : public MailSourceTest
{
protected:
    bool globalIDs() const override { return true; }
};

// The Envelope Index as Mail lays it out: the tables of Mail 16 (macOS 26) and the older layout an
// upgraded Mail data folder keeps, whose messages have no list hash or unsubscribe type and whose
// global data has no Message-ID header. A column a version lacks reads as absent: not bulk, and the
// Message-ID comes from the message file.
class MailLayouts : public HomeTest
{
};

TEST_F(MailLayouts, PublishedEnvelopeIndexVersions)
{
    const QByteArray olderMessages =
        "ROWID INTEGER PRIMARY KEY AUTOINCREMENT, message_id INTEGER NOT NULL DEFAULT 0, global_message_id INTEGER "
        "NOT NULL, remote_id INTEGER, document_id TEXT COLLATE BINARY, sender INTEGER, subject_prefix TEXT COLLATE "
        "BINARY, subject INTEGER NOT NULL, summary INTEGER, date_sent INTEGER, date_received INTEGER, mailbox "
        "INTEGER NOT NULL, remote_mailbox INTEGER, flags INTEGER NOT NULL DEFAULT 0, read INTEGER NOT NULL DEFAULT 0, "
        "flagged INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0, size INTEGER NOT NULL DEFAULT 0, "
        "conversation_id INTEGER NOT NULL DEFAULT 0, date_last_viewed INTEGER";
    const QByteArray newerMessages =
        olderMessages + ", list_id_hash INTEGER, unsubscribe_type INTEGER, searchable_message INTEGER, "
                        "brand_indicator INTEGER, display_date INTEGER, flag_color INTEGER, color TEXT COLLATE BINARY, "
                        "type INTEGER, fuzzy_ancestor INTEGER, automated_conversation INTEGER DEFAULT 0, root_status "
                        "INTEGER DEFAULT -1, is_urgent INTEGER NOT NULL DEFAULT 0";
    const QByteArray olderGlobal =
        "ROWID INTEGER PRIMARY KEY AUTOINCREMENT, message_id INTEGER, follow_up_start_date INTEGER, "
        "follow_up_end_date INTEGER, follow_up_jsonstringformodelevaluationforsuggestions TEXT COLLATE BINARY, "
        "download_state INTEGER NOT NULL DEFAULT 0, read_later_date INTEGER, send_later_date INTEGER, "
        "validation_state INTEGER NOT NULL DEFAULT 0";
    const QByteArray newerGlobal = olderGlobal + ", model_category INTEGER, model_subcategory INTEGER, "
                                                 "message_id_header TEXT COLLATE BINARY";
    const struct
    {
        const char *name;
        QByteArray messages;
        QByteArray global;
        bool bulk; // the list hash marks it, where there is one
        const char *messageID;
    } layouts[] = {
        {"older, upgraded", olderMessages, olderGlobal, false, "file-1@example.com"},
        {"Mail 16", newerMessages, newerGlobal, true, "stored-1@example.com"},
    };
    for (const auto &layout : layouts) {
        const QString root = EnvelopeDb::rootUnder(path());
        QDir(root).removeRecursively();
        {
            FixtureDb db(EnvelopeDb::pathUnder(path()));
            db.exec(("CREATE TABLE messages (" + layout.messages + ");CREATE TABLE message_global_data (" +
                     layout.global + ");")
                        .constData());
            db.exec("CREATE TABLE mailboxes (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT COLLATE BINARY NOT "
                    "NULL, total_count INTEGER NOT NULL DEFAULT 0, unread_count INTEGER NOT NULL DEFAULT 0, source "
                    "INTEGER, UNIQUE(url) ON CONFLICT ABORT);"
                    "CREATE TABLE addresses (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT COLLATE NOCASE NOT "
                    "NULL, comment TEXT COLLATE BINARY NOT NULL, UNIQUE(address, comment) ON CONFLICT ABORT);"
                    "CREATE TABLE subjects (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, subject TEXT COLLATE RTRIM NOT "
                    "NULL, UNIQUE(subject) ON CONFLICT ABORT);"
                    "CREATE TABLE summaries (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, summary TEXT COLLATE RTRIM NOT "
                    "NULL, UNIQUE(summary) ON CONFLICT ABORT);"
                    "CREATE TABLE recipients (ROWID INTEGER PRIMARY KEY, message INTEGER NOT NULL, address INTEGER NOT "
                    "NULL, type INTEGER, position INTEGER, UNIQUE(message, type, position) ON CONFLICT ABORT);"
                    "INSERT INTO mailboxes (url) VALUES ('imap://ACCT-1/INBOX');"
                    "INSERT INTO addresses (address, comment) VALUES ('ann@example.com', 'Ann Smith');"
                    "INSERT INTO subjects (subject) VALUES ('Roof');"
                    "INSERT INTO message_global_data (message_id) VALUES (7205759403792793601);");
            db.exec(("INSERT INTO messages (message_id, global_message_id, sender, subject, date_received, mailbox, "
                     "conversation_id) VALUES (7205759403792793601, 1, 1, 1, " +
                     QByteArray::number(kStart) + ", 1, 1);")
                        .constData());
            if (layout.bulk)
                db.exec("UPDATE messages SET list_id_hash = 4711, unsubscribe_type = 0;"
                        "UPDATE message_global_data SET message_id_header = '<stored-1@example.com>';");
        }
        writeEmlx(root + QStringLiteral("/ACCT-1/INBOX.mbox"), 1,
                  plainMessage("The roof leaks.", "Subject: Roof\r\nMessage-ID: <file-1@example.com>\r\n"));

        const MailSource::Result result =
            MailSource::collect(0, at(kStart - 86'400), nullptr, {QStringLiteral("me@example.com")});
        ASSERT_EQ(result.threads.size(), 1) << layout.name;
        const ThreadCtx &thread = result.threads.first();
        EXPECT_EQ(thread.contact, QStringLiteral("Ann Smith")) << layout.name;
        EXPECT_EQ(thread.entries.value(0).text, QStringLiteral("Subject: Roof\nThe roof leaks.")) << layout.name;
        EXPECT_EQ(thread.bulk, layout.bulk) << layout.name;
        EXPECT_EQ(thread.lineId, QString::fromUtf8(layout.messageID)) << layout.name;
    }
}

TEST_F(MailSourceTest, ReadsOneConversationWithTheOwnersReply)
{
    const qint64 first = mail(1, inbox, ann, kStart, text("Roof"), text("stored summary"), text("<abc 1@x.test>"));
    const qint64 reply = mail(1, sent, me, kStart + 60, text("Re: Roof"), text("On it"));
    db->recipient(first, bob, 1, 0);
    db->recipient(first, me, 0, 0);
    db->recipient(reply, ann);
    writeEmlx(inboxFolder(), first,
              plainMessage("The roof leaks.\n\nOn Mon, Bob wrote:\n> earlier words\n", "Subject: Roof\r\n"));

    const MailSource::Result result = collect();
    EXPECT_EQ(result.maxRowID, reply);
    EXPECT_EQ(result.scanCursor, std::nullopt);
    EXPECT_TRUE(result.scanDone);
    ASSERT_EQ(result.threads.size(), 1);
    const ThreadCtx &thread = result.threads.first();
    EXPECT_EQ(thread.id, QStringLiteral("mail:1"));
    EXPECT_EQ(thread.source, Source::mail);
    EXPECT_EQ(thread.contact, QStringLiteral("Ann Smith"));
    EXPECT_EQ(thread.handle, QStringLiteral("ann@example.com"));
    // The first recipient by type and position that is the owner's.
    EXPECT_EQ(thread.line, QStringLiteral("me@example.com"));
    EXPECT_EQ(thread.lineId, QStringLiteral("abc 1@x.test"));
    EXPECT_EQ(thread.openURL, QStringLiteral("message://%3Cabc%201@x.test%3E"));
    // Bob, a recipient of Ann's message, is a second party besides her; the owner, a recipient and
    // the sender of the reply, is no party of his own conversation.
    EXPECT_TRUE(thread.isGroup);
    EXPECT_EQ(thread.participants, (QStringList{QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com")}));
    EXPECT_FALSE(thread.bulk);
    EXPECT_EQ(thread.subject, std::nullopt);
    EXPECT_FALSE(thread.isSnapshot);
    ASSERT_EQ(thread.entries.size(), 2);
    const Entry &inbound = thread.entries[0];
    EXPECT_EQ(inbound.at, at(kStart));
    EXPECT_EQ(inbound.who, Entry::Who::them);
    EXPECT_EQ(inbound.name, QStringLiteral("Ann Smith"));
    EXPECT_EQ(inbound.text, QStringLiteral("Subject: Roof\nThe roof leaks."));
    EXPECT_FALSE(inbound.handles);
    const Entry &own = thread.entries[1];
    EXPECT_EQ(own.who, Entry::Who::me);
    EXPECT_EQ(own.name, std::nullopt);
    // No message file: Mail's summary stands in.
    EXPECT_EQ(own.text, QStringLiteral("Subject: Re: Roof\nOn it"));
    EXPECT_TRUE(own.handles);

    // Nothing after the cursor: no conversation, the same maximum.
    const MailSource::Result again = collect(reply);
    EXPECT_TRUE(again.threads.isEmpty());
    EXPECT_EQ(again.maxRowID, reply);
}

TEST_F(MailSourceTest, ContactsNameAndAccountLine)
{
    ContactsDb contactsDb(path());
    contactsDb.card(text("Annie"), text("Lee"), nullptr, {}, {text("ann@example.com")});
    AccountsDb accounts(AccountsDb::pathUnder(path()));
    accounts.account(text("ACCT-1"), text("Owner@Example.com"));
    mail(1, inbox, ann, kStart, nullptr, text("hello"));
    // Bob has no display name: his address stands in.
    mail(2, inbox, bob, kStart, nullptr, text("hi"));

    Contacts contacts;
    MailSource::Result result = collect(0, &contacts, {});
    result.threads = byID(result.threads);
    ASSERT_EQ(result.threads.size(), 2);
    EXPECT_EQ(result.threads[0].contact, QStringLiteral("Annie Lee"));
    // No recipient row is the owner's: the account of the mailbox gives the line.
    EXPECT_EQ(result.threads[0].line, QStringLiteral("owner@example.com"));
    EXPECT_EQ(result.threads[1].contact, QStringLiteral("bob@example.com"));
    EXPECT_EQ(result.threads[1].entries.first().name, QStringLiteral("bob@example.com"));
    EXPECT_EQ(result.threads[0].lineId, QString());
    EXPECT_EQ(result.threads[0].openURL, QStringLiteral("app:mail"));
}

TEST_F(MailSourceTest, ConversationsWithoutInboundInboxMailYieldNothing)
{
    mail(1, sent, me, kStart, nullptr, text("mine"));
    mail(1, sent, me, kStart + 1, nullptr, text("mine again"));
    // Archived only.
    mail(2, archive, ann, kStart, nullptr, text("archived"));
    // The inbox message is the owner's own; Ann's lies in the archive.
    mail(3, inbox, me, kStart, nullptr, text("to myself"));
    mail(3, archive, ann, kStart + 1, nullptr, text("archived"));
    // Deleted rows and drafts never count.
    EnvelopeDb::Message deleted;
    deleted.conversation = 4;
    deleted.mailbox = inbox;
    deleted.sender = ann;
    deleted.deleted = 1;
    db->message(deleted);
    mail(5, db->mailbox(QStringLiteral("imap://ACCT-1/Drafts")), ann, kStart);
    EXPECT_TRUE(collect().threads.isEmpty());
}

TEST_F(MailSourceTest, WithoutOwnersAddressesTheNewestInboxMessageIsInbound)
{
    mail(1, inbox, me, kStart, nullptr, text("from me"));
    const MailSource::Result anyone = collect(0, nullptr, {});
    ASSERT_EQ(anyone.threads.size(), 1);
    EXPECT_EQ(anyone.threads.first().handle, QStringLiteral("me@example.com"));
    EXPECT_EQ(anyone.threads.first().entries.first().who, Entry::Who::them);
    EXPECT_FALSE(anyone.threads.first().isGroup);
}

TEST_F(MailSourceTest, CopiesInSeveralMailboxesMergeAndTheInboxFileWins)
{
    EnvelopeDb::Message archived;
    archived.row = 11;
    archived.mailbox = archive;
    archived.sender = ann;
    archived.summary = text("summary");
    archived.messageID = text("id@x");
    db->message(archived);
    EnvelopeDb::Message inInbox = archived;
    inInbox.row = 10;
    inInbox.mailbox = inbox;
    inInbox.globalRow = db->globalOf(11);
    db->message(inInbox);
    writeEmlx(archiveFolder(), 11, plainMessage("archive copy"));
    writeEmlx(inboxFolder(), 10, plainMessage("inbox copy"));

    const MailSource::Result result = collect();
    ASSERT_EQ(result.threads.size(), 1);
    ASSERT_EQ(result.threads.first().entries.size(), 1);
    EXPECT_EQ(result.threads.first().entries.first().text, QStringLiteral("inbox copy"));
}

TEST_F(MailSourceTest, NewestFiveWithoutStartAndEveryMessageInScanMode)
{
    for (int i = 0; i < 12; ++i)
        mail(7, inbox, ann, kStart + i, nullptr, QString::number(i));
    const MailSource::Result recent = collect();
    ASSERT_EQ(recent.threads.size(), 1);
    QStringList texts;
    for (const Entry &entry : recent.threads.first().entries)
        texts.append(entry.text);
    EXPECT_EQ(texts, (QStringList{"7", "8", "9", "10", "11"}));

    // From the start time on (inclusive), every message.
    const MailSource::Result scanned = scan(0, kStart + 2);
    ASSERT_EQ(scanned.threads.size(), 1);
    EXPECT_EQ(scanned.threads.first().entries.size(), 10);
    EXPECT_EQ(scanned.threads.first().entries.first().text, QStringLiteral("2"));
}

TEST_F(MailSourceTest, EntryTextsCutSubjectsAndFallbacks)
{
    QByteArray long_;
    for (int i = 0; i < 2000; ++i)
        long_ += "e\xCC\x81"; // one grapheme of two code points
    const qint64 cut = mail(1, inbox, ann, kStart, text("A"), text("s0"));
    writeEmlx(inboxFolder(), cut, plainMessage(long_));
    mail(1, inbox, ann, kStart + 1, text("A"), text("second"));
    const qint64 empty = mail(1, inbox, ann, kStart + 2, text("B"), text("s2"));
    writeEmlx(inboxFolder(), empty, plainMessage(""));
    const qint64 blank = mail(1, inbox, ann, kStart + 3, text("B"), text("s3"));
    writeEmlx(inboxFolder(), blank, plainMessage("  \n\n "));

    const MailSource::Result result = collect();
    ASSERT_EQ(result.threads.size(), 1);
    const QList<Entry> &entries = result.threads.first().entries;
    ASSERT_EQ(entries.size(), 4);
    QString expectedCut;
    for (int i = 0; i < 1500; ++i)
        expectedCut += QStringLiteral("e\u0301");
    EXPECT_EQ(entries[0].text, QStringLiteral("Subject: A\n") + expectedCut + QChar(0x2026));
    EXPECT_EQ(entries[1].text, QStringLiteral("second"));
    // An empty text after the subject line is still a subject line.
    EXPECT_EQ(entries[2].text, QStringLiteral("Subject: B\n"));
    EXPECT_EQ(entries[3].text, QStringLiteral("[no text]"));
}

TEST_F(MailSourceTest, MessageIDFromTheFileAndLinkEncoding)
{
    const qint64 row = mail(1, inbox, ann, kStart, nullptr, text("x"));
    writeEmlx(inboxFolder(), row, plainMessage("body", "Message-ID:  <caf\xC3\xA9+1/2@x.test> \r\n"));
    const MailSource::Result result = collect();
    ASSERT_EQ(result.threads.size(), 1);
    EXPECT_EQ(result.threads.first().lineId, QStringLiteral("café+1/2@x.test"));
    EXPECT_EQ(result.threads.first().openURL, QStringLiteral("message://%3Ccaf%C3%A9+1/2@x.test%3E"));
}

// The Message-ID comes through messages.global_message_id, as Mail's own databases link it; the
// message's 64-bit key (messages.message_id) names no global data row, or by chance another one's.
TEST_F(MailGlobalIDsTest, MessageIDThroughTheGlobalMessageLink)
{
    EnvelopeDb::Message roof;
    roof.conversation = 1;
    roof.mailbox = inbox;
    roof.sender = ann;
    roof.received = kStart;
    roof.summary = text("The roof leaks.");
    roof.messageID = text("<roof-1@example.com>");
    const qint64 first = db->message(roof);
    // Its copy in the archive shares the key and the global data row: still one entry.
    roof.mailbox = archive;
    roof.globalRow = db->globalOf(first);
    db->message(roof);
    EnvelopeDb::Message gutter;
    gutter.conversation = 2;
    gutter.mailbox = inbox;
    gutter.sender = bob;
    gutter.received = kStart + 60;
    gutter.summary = text("Gutter too.");
    gutter.messageID = text("<gutter-2@example.com>");
    gutter.key = db->globalOf(first); // a key that happens to equal the roof's global data row
    db->message(gutter);
    // Written now: the mailbox folders are listed once a minute.
    writeEmlx(inboxFolder(), first, plainMessage("The roof leaks.", "Message-ID: <roof-1@example.com>\r\n"));

    const QList<ThreadCtx> threads = byID(collect().threads);
    ASSERT_EQ(threads.size(), 2);
    EXPECT_EQ(threads[0].lineId, QStringLiteral("roof-1@example.com"));
    EXPECT_EQ(threads[0].openURL, QStringLiteral("message://%3Croof-1@example.com%3E"));
    EXPECT_EQ(threads[0].entries.size(), 1);
    EXPECT_EQ(threads[1].lineId, QStringLiteral("gutter-2@example.com"));

    // Without a global data table the Message-ID comes from the message file.
    db->exec("DROP TABLE message_global_data");
    const QList<ThreadCtx> fromFiles = byID(collect().threads);
    ASSERT_EQ(fromFiles.size(), 2);
    EXPECT_EQ(fromFiles[0].lineId, QStringLiteral("roof-1@example.com"));
    EXPECT_EQ(fromFiles[1].lineId, QString());
}

// A forward's plain part is all quoted: the entry carries the forwarded text.
TEST_F(MailSourceTest, AForwardKeepsItsQuotedText)
{
    const qint64 row = mail(1, inbox, ann, kStart, text("Fwd: Gutter quote"));
    writeEmlx(inboxFolder(), row,
              plainMessage("\n> Begin forwarded message:\n>\n> From: Bob <bob@example.com>\n"
                           "> Subject: Gutter quote\n>\n> The quote is $480, start Monday.\n"));
    const MailSource::Result result = collect();
    ASSERT_EQ(result.threads.size(), 1);
    ASSERT_EQ(result.threads.first().entries.size(), 1);
    EXPECT_EQ(result.threads.first().entries.first().text,
              QStringLiteral("Subject: Fwd: Gutter quote\nBegin forwarded message:\n\nFrom: Bob <bob@example.com>\n"
                             "Subject: Gutter quote\n\nThe quote is $480, start Monday."));
}

TEST_F(MailSourceTest, BulkAndAMailboxOnlyLabelledInbox)
{
    EnvelopeDb::Message list;
    list.mailbox = inbox;
    list.sender = ann;
    list.listID = qint64(77);
    db->message(list);
    EnvelopeDb::Message notInteger = list;
    notInteger.conversation = 2;
    notInteger.listID = text("77");
    db->message(notInteger);
    MailSource::Result result = collect();
    result.threads = byID(result.threads);
    ASSERT_EQ(result.threads.size(), 2);
    EXPECT_TRUE(result.threads[0].bulk);
    EXPECT_FALSE(result.threads[1].bulk);
}

TEST_F(MailLabelsTest, ALabelInAnInboxMakesAnArchivedMessageInbound)
{
    const qint64 allMail = db->mailbox(QStringLiteral("imap://ACCT-1/%5BGmail%5D/All%20Mail"));
    const qint64 labelled = mail(1, allMail, ann, kStart, nullptr, text("labelled"));
    db->label(labelled, inbox);
    mail(2, allMail, ann, kStart, nullptr, text("not labelled"));
    const MailSource::Result result = collect();
    ASSERT_EQ(result.threads.size(), 1);
    EXPECT_EQ(result.threads.first().id, QStringLiteral("mail:1"));
}

TEST_F(MailSourceTest, ScanPagesOfFiftyConversations)
{
    for (int conversation = 1; conversation <= 50; ++conversation)
        mail(conversation, conversation == 50 ? sent : inbox, conversation == 50 ? me : ann, kStart);
    const MailSource::Result full = scan(0);
    EXPECT_FALSE(full.scanDone);
    // The 50th conversation yields no thread but still names the cursor.
    EXPECT_EQ(full.scanCursor, QStringLiteral("50"));
    EXPECT_EQ(full.threads.size(), 49);

    const MailSource::Result rest = scan(1);
    EXPECT_TRUE(rest.scanDone);
    EXPECT_EQ(rest.scanCursor, QStringLiteral("50"));
    EXPECT_EQ(rest.threads.size(), 48);

    const MailSource::Result none = scan(50);
    EXPECT_TRUE(none.scanDone);
    EXPECT_EQ(none.scanCursor, std::nullopt);
}

TEST_F(MailSourceTest, FailedStatementsFailTheWholeCollection)
{
    mail(1, inbox, ann, kStart, nullptr, text("x"));
    db->exec("ALTER TABLE recipients RENAME TO recipients_gone");
    EXPECT_NE(errorOf<CorvickError>([&] { (void)collect(); }), QStringLiteral("no error"));
    db->exec("ALTER TABLE recipients_gone RENAME TO recipients; DROP TABLE summaries");
    EXPECT_NE(errorOf<CorvickError>([&] { (void)collect(); }), QStringLiteral("no error"));
}

TEST_F(MailSourceTest, AbsorbedFailures)
{
    // A recipients table without the ordering columns is still read (they read as absent): the
    // owner's address is the line. Where the owner is not among the recipients, the line falls back
    // to the account map.
    db->exec("CREATE TABLE r2 (message, address); INSERT INTO r2 SELECT message, address FROM recipients; "
             "DROP TABLE recipients; ALTER TABLE r2 RENAME TO recipients");
    const qint64 row = mail(1, inbox, ann, kStart, nullptr, text("x"));
    db->run("INSERT INTO recipients (message, address) VALUES (?, ?)", {row, me});
    const QString accountsPath = path(QStringLiteral("accounts.sqlite"));
    {
        AccountsDb accounts(accountsPath);
        accounts.account(text("ACCT-1"), text("Work@Example.com"));
    }
    const MailSource::Result result =
        MailSource::collect(0, at(0), nullptr, {QStringLiteral("me@example.com")}, false, 0, root(), accountsPath);
    ASSERT_EQ(result.threads.size(), 1);
    EXPECT_EQ(result.threads.first().line, QStringLiteral("me@example.com"));
    db->exec("DELETE FROM recipients");
    const MailSource::Result fallback =
        MailSource::collect(0, at(0), nullptr, {QStringLiteral("me@example.com")}, false, 0, root(), accountsPath);
    ASSERT_EQ(fallback.threads.size(), 1);
    EXPECT_EQ(fallback.threads.first().line, QStringLiteral("work@example.com"));

    // A database without the mailbox tables: no Sent senders, no accounts counted.
    FixtureDb bare(path(QStringLiteral("bare.sqlite")));
    bare.exec("CREATE TABLE t (x)");
    SQLite reader = SQLite::openReadOnly(path(QStringLiteral("bare.sqlite")));
    EXPECT_EQ(MailSource::myAddresses(reader, {{QStringLiteral("A"), QStringLiteral("a@x")}}, {QStringLiteral("B@x")}),
              (MailSource::Addresses{QStringLiteral("a@x"), QStringLiteral("b@x")}));
    EXPECT_EQ(MailSource::accountCount(reader), 0);
    // A missing accounts database is an empty map.
    EXPECT_TRUE(MailSource::accountEmails(path(QStringLiteral("missing.sqlite"))).isEmpty());
}

TEST_F(MailSourceTest, OwnersAddressesAndAccounts)
{
    mail(1, sent, bob, kStart);
    mail(2, inbox, ann, kStart);
    AccountsDb accounts(AccountsDb::pathUnder(path()));
    const qint64 parent = accounts.account(text("PARENT"), text("Owner@Example.com"));
    accounts.account(text("CHILD"), text("not-an-address"), parent);
    accounts.account(text("SELF"), text("Self@Example.com"), parent);
    accounts.account(text("NONE"), nullptr);
    accounts.account(qint64(42), text("number@example.com"));
    accounts.account(text("SELF"), text("later@example.com"));
    const MailSource::AccountMap map = MailSource::accountEmails();
    EXPECT_EQ(map, (MailSource::AccountMap{{QStringLiteral("PARENT"), QStringLiteral("owner@example.com")},
                                           {QStringLiteral("CHILD"), QStringLiteral("owner@example.com")},
                                           {QStringLiteral("SELF"), QStringLiteral("later@example.com")}}));

    SQLite reader = SQLite::openReadOnly(EnvelopeDb::pathUnder(path()));
    // Extra addresses are lower-cased, not trimmed.
    EXPECT_EQ(MailSource::myAddresses(reader, map, {QStringLiteral(" Extra@X ")}),
              (MailSource::Addresses{QStringLiteral("owner@example.com"), QStringLiteral("later@example.com"),
                                     QStringLiteral(" extra@x "), QStringLiteral("bob@example.com")}));
}

TEST_F(MailSourceTest, AccountCountByLowerCasedHost)
{
    for (const char *url : {"imap://acct-1/Other", "ews://SECOND/Inbox", "ews://second/Sent", "mbox://localhost/x",
                            "local://local/y", "file:///z", "imap://THIRD/Trash"})
        db->mailbox(QString::fromUtf8(url));
    SQLite reader = SQLite::openReadOnly(EnvelopeDb::pathUnder(path()));
    EXPECT_EQ(MailSource::accountCount(reader), 2);
}

TEST_F(MailSourceTest, DataFolderIsTheNewestVFolder)
{
    struct Case
    {
        QStringList names;
        std::optional<QString> chosen;
    };
    const Case cases[] = {
        {{"V2", "V10", "V9"}, QStringLiteral("V10")},
        {{"V9", "V09"}, QStringLiteral("V09")},
        {{"V", "Vx", "V1a", "Mail", "v11"}, std::nullopt},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString home = path(QStringLiteral("home%1").arg(++n));
        for (const QString &name : c.names)
            QDir().mkpath(home + QStringLiteral("/Library/Mail/") + name);
        qputenv("HOME", home.toUtf8());
        const auto found = MailSource::root();
        EXPECT_EQ(found,
                  c.chosen ? std::optional<QString>(home + QStringLiteral("/Library/Mail/") + *c.chosen) : std::nullopt)
            << c.names.join(u',').toStdString();
        if (!c.chosen) {
            EXPECT_EQ(errorOf<CorvickError>([] { (void)MailSource::open(); }),
                      QStringLiteral("No Mail data on this computer (~/Library/Mail)"));
            EXPECT_EQ(errorOf<CorvickError>(
                          [] { (void)MailSource::collect(0, QDateTime::fromSecsSinceEpoch(0), nullptr, {}); }),
                      QStringLiteral("No Mail data on this computer (~/Library/Mail)"));
        }
    }
}

TEST_F(MailSourceTest, EmptyDatabaseReadsNothing)
{
    const MailSource::Result result = collect();
    EXPECT_EQ(result.maxRowID, 0);
    EXPECT_TRUE(result.threads.isEmpty());
}

TEST(MailStripQuoted, Table)
{
    struct Case
    {
        const char *name;
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"quote marker", "Yes.\n> old\n> older", "Yes."},
        // The sender's own lines after a quote are kept: written below the quote (Apple Mail, as
        // in a public reply to a patch), or as answers between quoted blocks.
        {"text after a quote is the sender's", "Yes.\n> old\nmore", "Yes.\nmore"},
        {"written below the quote",
         "Hi Joseph,\n\n> Add the btandroid.c file to support Android BQR commands.\n> \n> Signed-off-by: Joseph "
         "Hwang <josephsih@chromium.org>\n\nI am confused now. Did you read my review comments?\n\nRegards\n\n"
         "Marcel\n\n",
         "Hi Joseph,\n\nI am confused now. Did you read my review comments?\n\nRegards\n\nMarcel"},
        {"answers between quoted blocks",
         "See below.\n\n> Can you come Tuesday?\nYes, at 9.\n> And bring the quote?\n\nI will.\n\nOn Mon, Ann "
         "wrote:\n> earlier",
         "See below.\n\nYes, at 9.\n\nI will."},
        {"a stop after the sender's answers still ends the text", "> q\nA\n-----Original Message-----\nold", "A"},
        {"indented quote marker", "Yes.\n  \t> old", "Yes."},
        {"On … wrote: on one line", "Fine\nOn Tue, Ann wrote:\nold", "Fine"},
        {"On … wrote: over two lines", "Fine\nOn Tue, 3 May at 10:00, Ann\n<ann@x> wrote:\nold", "Fine"},
        {"original message", "Ok\n-----Original Message-----\nold", "Ok"},
        {"underscore rule", "Ok\n________________________________\nFrom: x", "Ok"},
        {"From: as third line kept", "a\nb\nFrom: x\nc", "a\nb\nFrom: x\nc"},
        {"From: as fourth line stops", "a\nb\nc\nFrom: x\nd", "a\nb\nc"},
        {"kept lines are not trimmed", "  a  \n\tb", "  a  \n\tb"},
        {"three or more line breaks collapse", "a\n\n \n\t\nb\n\n\nc", "a\n\nb\n\nc"},
        {"two line breaks stay", "a\n\nb", "a\n\nb"},
        {"not trimmed at the ends", "\n\na\n", "\n\na\n"},
        // A forward as Mail writes its plain part: every line quoted. Nothing would be left, so the
        // quoted text stays, unquoted.
        {"all quoted: a forward",
         "> Begin forwarded message:\n>\n> From: Ann Smith <ann@example.com>\n> Subject: Gutter quote\n>\n"
         "> The quote is $480.\n>\n>> Earlier: can you look at the gutter?",
         "Begin forwarded message:\n\nFrom: Ann Smith <ann@example.com>\nSubject: Gutter quote\n\n"
         "The quote is $480.\n\nEarlier: can you look at the gutter?"},
        {"all quoted after blank lines", "\n \n> > nested\n>   indented", "\n \nnested\n  indented"},
        {"only an attribution and a quote", "On Tue, Ann wrote:\n> old", "On Tue, Ann wrote:\nold"},
        {"blank text stays", " \n\t", " \n\t"},
        // A short reply above Outlook's header block, as the reply parsers publish it (github's
        // email_reply_parser README: "From: Bob … Sent: Monday, March 14, 2011 6:16 PM … To: Rick";
        // the German "Von:/Gesendet:/An:" block and "Am … schrieb …:" of extended_email_reply_parser's
        // German rules): the block and all below it are the history.
        {"short reply above an Outlook header block",
         "Thanks, Tuesday works.\n\nFrom: Ann Smith <ann@example.com>\nSent: Monday, July 4, 2022 8:13 AM\n"
         "To: Sam <sam@example.com>\nSubject: RE: Gutter quote\n\nThe quote is $480.\nCan you confirm?",
         "Thanks, Tuesday works.\n"},
        {"German Outlook header block",
         "Passt.\nVon: Max Mustermann <max@example.com>\nGesendet: Montag, 4. Juli 2022 08:13\n"
         "An: Sam <sam@example.com>\nBetreff: Angebot\nAlter Text",
         "Passt."},
        {"From: with no header block after it is the sender's", "a\nFrom: the office\nb", "a\nFrom: the office\nb"},
        {"German attribution, as Gmail writes it",
         "Ja, gerne.\n\nAm Mo., 4. Juli 2022 um 08:13 Uhr schrieb Max Mustermann <max@example.com>:\n> Alter Text",
         "Ja, gerne.\n"},
        {"German attribution over two lines",
         "Ja.\nAm Mo., 4. Juli 2022 um 08:13 Uhr schrieb Max Mustermann <\nmax@example.com>:\nAlter Text", "Ja."},
        {"French attribution", "Oui.\nLe lun. 4 juil. 2022 \u00e0 08:13, Jean <j@example.fr> a \u00e9crit :\nvieux",
         "Oui."},
        {"Spanish attribution", "S\u00ed.\nEl lun, 4 jul 2022 a las 8:13, Ana (<ana@example.es>) escribi\u00f3:\nviejo",
         "S\u00ed."},
        // Outlook's header block in the languages it ships, above the owner's own price. The field
        // names and their order are those of the new-Outlook fixtures of crisp-oss/email-forward-parser
        // (test/fixtures/new_outlook_2019_{fr,es,nl,it,pt}_body.txt: "De : … Date : … À : … Objet :",
        // "De: … Fecha: … Para: … Asunto:", "Van: … Datum: … Aan: … Onderwerp:", "Da: … Data: … A: …
        // Oggetto:", "De: … Data: … Para: … Assunto:"); desktop Outlook writes the sent line as
        // "Envoyé :", "Enviado:", "Verzonden:", "Inviato:", "Enviado:" (the Dutch one as in a 2002
        // linux-kernel post, under "-----Oorspronkelijk bericht-----").
        {"French Outlook header block",
         "D\u2019accord pour mardi.\n\nDe : Sam Owner <sam@example.com>\nEnvoy\u00e9 : lundi 4 juillet 2022 08:13\n"
         "\u00c0 : Jean Dupont <jean@example.fr>\nObjet : Devis\n\nLe devis est de 4 500 $.",
         "D\u2019accord pour mardi.\n"},
        {"French new-Outlook header block",
         "Oui.\nDe : Sam Owner <sam@example.com>\nDate : jeudi, 28 octobre 2021 \u00e0 12:06\n"
         "\u00c0 : jean@example.fr <jean@example.fr>\nCc : Walter <walter@example.fr>\nObjet : Devis\n4 500 $",
         "Oui."},
        {"Spanish Outlook header block",
         "De acuerdo.\n\nDe: Sam Owner <sam@example.com>\nEnviado: lunes, 4 de julio de 2022 8:13\n"
         "Para: Ana <ana@example.es>\nAsunto: Presupuesto\n\nEl precio es 4.500 $.",
         "De acuerdo.\n"},
        {"Spanish new-Outlook header block",
         "Vale.\nDe: Sam Owner <sam@example.com>\nFecha: jueves, 28 de octubre de 2021, 12:46\n"
         "Para: ana@example.es <ana@example.es>\nCC: Walter <walter@example.es>\nAsunto: Presupuesto\n4.500 $",
         "Vale."},
        {"Dutch Outlook header block under its rule",
         "Prima.\n\n-----Oorspronkelijk bericht-----\nVan: Sam Owner <sam@example.com>\n"
         "Verzonden: zaterdag 28 december 2002 16:40\nAan: Jan <jan@example.nl>\nOnderwerp: Offerte\n\n"
         "De prijs is 4.500 $.",
         "Prima.\n"},
        {"Dutch Outlook header block",
         "Prima.\nVan: Sam Owner <sam@example.com>\nVerzonden: maandag 4 juli 2022 08:13\nAan: Jan "
         "<jan@example.nl>\nOnderwerp: Offerte\nDe prijs is 4.500 $.",
         "Prima."},
        {"Italian Outlook header block",
         "Va bene.\nDa: Sam Owner <sam@example.com>\nInviato: luned\u00ec 4 luglio 2022 08:13\n"
         "A: Mario Rossi <mario@example.it>\nOggetto: Preventivo\nIl prezzo \u00e8 4.500 $.",
         "Va bene."},
        {"Italian new-Outlook header block",
         "Va bene.\nDa: Sam Owner <sam@example.com>\nData: gioved\u00ec, 28 ottobre 2021 12:46\n"
         "A: mario@example.it <mario@example.it>\nCc: Walter <walter@example.it>\nOggetto: Preventivo\n4.500 $",
         "Va bene."},
        {"Portuguese Outlook header block",
         "Combinado.\nDe: Sam Owner <sam@example.com>\nEnviado: segunda-feira, 4 de julho de 2022 08:13\n"
         "Para: Jo\u00e3o <joao@example.com.br>\nAssunto: Or\u00e7amento\nO pre\u00e7o \u00e9 4.500 $.",
         "Combinado."},
        {"Portuguese new-Outlook header block",
         "Combinado.\nDe: Sam Owner <sam@example.com>\nData: quinta-feira, 28 de outubro de 2021, 12:46\n"
         "Para: joao@example.com.br <joao@example.com.br>\nCC: Walter <walter@example.com.br>\n"
         "Assunto: Or\u00e7amento\n4.500 $",
         "Combinado."},
        {"header-like lines of another language are the sender's", "a\nDe: la oficina\nSent: hoy\nTo: todos\nb",
         "a\nDe: la oficina\nSent: hoy\nTo: todos\nb"},
        // Gmail's attribution lines, with the dates Gmail writes in Italian and Portuguese ("mer 27
        // ott 2021 alle ore 09:31", "qua., 27 de out. de 2021 às 09:31": crisp-oss/email-forward-parser
        // test/fixtures/gmail_it_body.txt, gmail_pt_br_body.txt), and Outlook for Mac's
        // (outlook_2019_{it,pt,nl}_body.txt there).
        {"Italian attribution, as Gmail writes it",
         "Va bene.\n\nIl giorno mer 27 ott 2021 alle ore 09:31 Mario Rossi <mario@example.it> ha scritto:\n"
         "> Il prezzo \u00e8 4.500 $.",
         "Va bene.\n"},
        {"Italian attribution over two lines",
         "Va bene.\nIl giorno mer 27 ott 2021 alle ore 09:31 Mario Rossi <\nmario@example.it> ha scritto:\n"
         "> vecchio",
         "Va bene."},
        {"Portuguese attribution, as Gmail writes it",
         "Combinado.\n\nEm qua., 27 de out. de 2021 \u00e0s 09:31, Jo\u00e3o Silva <joao@example.com.br> "
         "escreveu:\n> O pre\u00e7o \u00e9 4.500 $.",
         "Combinado.\n"},
        {"Italian attribution, as Outlook for Mac writes it",
         "S\u00ec.\nIl giorno 28/10/2021, 12:46 \"John Doe\" <john.doe@acme.com> ha scritto:\n\n    vecchio",
         "S\u00ec."},
        {"Portuguese attribution, as Outlook for Mac writes it",
         "Sim.\nEm 28/10/21, 12:46, \"John Doe\" <john.doe@acme.com> escreveu:\n\n    antigo", "Sim."},
        {"Dutch attribution, as Outlook for Mac writes it",
         "Ja.\nOp 28/10/2021 12:46 heeft John Doe <john.doe@acme.com> geschreven:\n\n    oud", "Ja."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MailSource::stripQuoted(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.name;
}

TEST(MailFiles, MessageStemTable)
{
    EXPECT_EQ(MailSource::messageStem(123456), QStringLiteral("Data/3/2/1/Messages/123456"));
    EXPECT_EQ(MailSource::messageStem(1000), QStringLiteral("Data/1/Messages/1000"));
    EXPECT_EQ(MailSource::messageStem(999), QStringLiteral("Data/Messages/999"));
    EXPECT_EQ(MailSource::messageStem(1'234'567), QStringLiteral("Data/4/3/2/1/Messages/1234567"));
}

class MailFilesTest : public TempDirTest
{
};

TEST_F(MailFilesTest, MailboxFoldersAreWalkedOnceAMinutePerDataFolder)
{
    const QString root = path(QStringLiteral("V10"));
    QDir().mkpath(root + QStringLiteral("/A/INBOX.mbox/Data/Messages"));
    QDir().mkpath(root + QStringLiteral("/A/INBOX.mbox/Data/Data"));
    QDir().mkpath(root + QStringLiteral("/MailData/Hidden.mbox/Data"));
    QDir().mkpath(root + QStringLiteral("/.hidden/Deep/Box.mbox/Data"));
    ManualClock clock(at(kStart));
    QStringList first = MailSource::mailboxDirs(root, clock);
    first.sort();
    EXPECT_EQ(first,
              (QStringList{root + QStringLiteral("/.hidden/Deep/Box.mbox"), root + QStringLiteral("/A/INBOX.mbox")}));

    QDir().mkpath(root + QStringLiteral("/B/Sent.mbox/Data"));
    clock.advanceSeconds(59);
    EXPECT_EQ(MailSource::mailboxDirs(root, clock).size(), 2);
    clock.advanceSeconds(1);
    EXPECT_EQ(MailSource::mailboxDirs(root, clock).size(), 3);

    // Another data folder walks at once; an empty result is reused like any other.
    const QString other = path(QStringLiteral("V11"));
    QDir().mkpath(other);
    EXPECT_TRUE(MailSource::mailboxDirs(other, clock).isEmpty());
    QDir().mkpath(other + QStringLiteral("/C.mbox/Data"));
    EXPECT_TRUE(MailSource::mailboxDirs(other, clock).isEmpty());
    // A clock set back does not keep the old walk.
    clock.advanceSeconds(-10);
    EXPECT_EQ(MailSource::mailboxDirs(other, clock).size(), 1);
    // A folder that cannot be walked has no mailboxes.
    EXPECT_TRUE(MailSource::mailboxDirs(path(QStringLiteral("missing")), clock).isEmpty());
}

TEST_F(MailFilesTest, MessageFilesByRowPartialAndOrder)
{
    const QString root = path(QStringLiteral("V10"));
    writeEmlx(root + QStringLiteral("/A/INBOX.mbox"), 5001, "partial", true);
    writeEmlx(root + QStringLiteral("/A/INBOX.mbox"), 7, "seven");
    writeEmlx(root + QStringLiteral("/B/Archive.mbox"), 8, "eight");
    EXPECT_EQ(MailSource::file(root, {5001}), emlxFile("partial"));
    EXPECT_EQ(MailSource::file(root, {8, 7}), emlxFile("eight"));
    EXPECT_EQ(MailSource::file(root, {9, 7}), emlxFile("seven"));
    EXPECT_EQ(MailSource::file(root, {9}), std::nullopt);
}

// The engine's Mail step reads through the same reader, with the shared name directory.
TEST_F(MailSourceTest, EngineReaderCollectsWithTheSharedContacts)
{
    ContactsDb contactsDb(path());
    contactsDb.card(text("Annie"), text("Lee"), nullptr, {}, {text("ann@example.com")});
    const qint64 row = mail(1, inbox, ann, kStart, nullptr, text("hello"));
    LocalMailReader reader(std::make_shared<Contacts>());
    reader.ensureRunning();
    const MailReader::Result result = reader.collect(0, at(kStart - 1), {QStringLiteral("me@example.com")});
    EXPECT_EQ(result.maxRowID, row);
    ASSERT_EQ(result.threads.size(), 1);
    EXPECT_EQ(result.threads.first().contact, QStringLiteral("Annie Lee"));
    EXPECT_TRUE(reader.collect(row, at(kStart - 1), {}).threads.isEmpty());

    qputenv("HOME", path(QStringLiteral("nowhere")).toUtf8());
    EXPECT_EQ(errorOf<CorvickError>([&] { (void)reader.collect(0, at(0), {}); }),
              QStringLiteral("No Mail data on this computer (~/Library/Mail)"));
}

} // namespace
} // namespace MailSourceTestsFile
