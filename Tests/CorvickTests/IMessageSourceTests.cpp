// The Messages reader against fixture chat.db files under a temporary home folder.
#include "Corvick/Readers/Contacts.hpp"
#include "Corvick/Readers/IMessageSource.hpp"
#include "Corvick/Readers/SourceDatabase.hpp"
#include "SourceFixtures.hpp"

#include <QFile>

#include <algorithm>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>

namespace IMessageSourceTestsFile {
namespace {

using namespace Corvick;
using namespace CorvickTest;

QByteArray archive(const QByteArray &beforePlus, const QByteArray &afterPlus)
{
    return QByteArray("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x12NSAttributedString") + "NSString" +
           beforePlus + '\x2B' + afterPlus + QByteArray("\x86\x84\x02iI", 5);
}

// Seconds after 2001-01-01 as a stored nanosecond date.
qint64 nanos(qint64 seconds)
{
    return seconds * 1'000'000'000;
}

QDateTime reference(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64((978'307'200 + seconds) * 1000), Qt::UTC);
}

class IMessageSourceTest : public HomeTest
{
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        db.emplace(path());
    }
    IMessageSource::Result collect(qint64 after = 0) { return IMessageSource::collect(after, std::nullopt, contacts); }
    std::optional<MessagesDb> db;
    Contacts contacts;
};

TEST(IMessageDecode, AttributedBodyTable)
{
    const auto hello = QByteArray("hello");
    struct Case
    {
        const char *name;
        QByteArray data;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"one-byte length", archive("\x01\x02", QByteArray("\x05") + hello), QStringLiteral("hello")},
        {"two-byte length", archive("\x01\x02", QByteArray("\x81\x05\x00", 3) + hello), QStringLiteral("hello")},
        {"four-byte length", archive({}, QByteArray("\x82\x05\x00\x00\x00", 5) + hello), QStringLiteral("hello")},
        {"plus sign past 12 bytes", archive(QByteArray(13, 'x'), QByteArray("\x05") + hello), std::nullopt},
        {"plus sign exactly 12 bytes on", archive(QByteArray(11, 'x'), QByteArray("\x05") + hello),
         QStringLiteral("hello")},
        {"no class name", QByteArray("NSStrin+\x05hello"), std::nullopt},
        {"length past the end", QByteArray("NSString+\x06hello"), std::nullopt},
        {"length exactly to the end", QByteArray("NSString+\x05hello"), QStringLiteral("hello")},
        {"zero length", QByteArray("NSString+\x00hello", 15), std::nullopt},
        {"nothing after the plus sign", QByteArray("NSString+"), std::nullopt},
        {"two-byte length cut short", QByteArray("NSString+\x81\x05"), std::nullopt},
        {"four-byte length cut short", QByteArray("NSString+\x82\x05\x00\x00"), std::nullopt},
        {"huge four-byte length", QByteArray("NSString+\x82\xff\xff\xff\xffhello"), std::nullopt},
        // Only the first plus sign counts, even when a later one would give text.
        {"first plus sign only", QByteArray("NSString+\x00+\x05hello", 17), std::nullopt},
        {"invalid UTF-8 replaced", QByteArray("NSString+\x03h\xffi"), QStringLiteral("h\uFFFDi")},
        {"first class name only", QByteArray("NSStringxxxxxxxxxxxxxxxxNSString+\x02ok"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IMessageSource::decodeAttributedBody(c.data), c.expected) << c.name;
}

TEST_F(IMessageSourceTest, EmptyMessageTableReadsNoChat)
{
    db->chat(QStringLiteral("+15550100123"));
    const auto result = collect();
    EXPECT_EQ(result.maxRowID, 0);
    EXPECT_TRUE(result.threads.isEmpty());
    EXPECT_TRUE(result.scanDone);
    EXPECT_FALSE(result.scanCursor);
}

TEST_F(IMessageSourceTest, OneToOneChatAfterTheCursor)
{
    const QString number = QStringLiteral("+15550100123");
    const qint64 chat = db->chat(number);
    const qint64 them = db->handle(number, chat);
    for (int i = 1; i <= 20; ++i)
        db->message({.chat = chat,
                     .text = QStringLiteral("m%1").arg(i),
                     .date = nanos(700'000'000 + i),
                     .fromMe = qint64(i % 2),
                     .handle = i % 2 ? 0 : them});
    // A reaction and a non-text event are left out of both the chat choice and the thread.
    db->message(
        {.chat = chat, .text = QStringLiteral("Loved “m20”"), .date = nanos(700'000'100), .associatedType = 2000});
    const qint64 last =
        db->message({.chat = chat, .text = QStringLiteral("renamed"), .date = nanos(700'000'101), .itemType = 2});

    const auto result = collect();
    EXPECT_EQ(result.maxRowID, last);
    ASSERT_EQ(result.threads.size(), 1);
    const ThreadCtx &thread = result.threads.first();
    EXPECT_EQ(thread.id, QStringLiteral("imsg:+15550100123"));
    EXPECT_EQ(thread.source, Source::imessage);
    EXPECT_EQ(thread.contact, QStringLiteral("(555) 010-0123"));
    EXPECT_EQ(thread.handle, number);
    EXPECT_FALSE(thread.isGroup);
    EXPECT_EQ(thread.openURL, QStringLiteral("imessage:+15550100123"));
    EXPECT_EQ(thread.participants, QStringList{number});
    EXPECT_FALSE(thread.line || thread.lineId || thread.subject || thread.vip || thread.snapshotTranscript);
    EXPECT_FALSE(thread.isSnapshot || thread.bulk);
    // Every row after the cursor, oldest first: none is left behind the latest 15.
    ASSERT_EQ(thread.entries.size(), 20);
    EXPECT_EQ(thread.entries.first().text, QStringLiteral("m1"));
    EXPECT_EQ(thread.entries.last().text, QStringLiteral("m20"));
    EXPECT_EQ(thread.entries.last().at, reference(700'000'020));
    EXPECT_EQ(thread.entries[5].who, Entry::Who::them);
    EXPECT_FALSE(thread.entries[5].handles);
    EXPECT_EQ(thread.entries[6].who, Entry::Who::me);
    EXPECT_TRUE(thread.entries[6].handles);
    for (const Entry &entry : thread.entries)
        EXPECT_FALSE(entry.name);

    // Nothing after the cursor: no chat is read, the cursor stays.
    const auto again = collect(last);
    EXPECT_TRUE(again.threads.isEmpty());
    EXPECT_EQ(again.maxRowID, last);
    // Only a reaction after the cursor: still nothing.
    db->message({.chat = chat, .text = QStringLiteral("Liked"), .date = nanos(700'000'200), .associatedType = 2001});
    EXPECT_TRUE(collect(last).threads.isEmpty());
}

// More texts than a conversation shows came between two checks: each is filed once, whatever the
// read's start (a row cursor, or the look-back on a first read), while a chat read on its own
// (a job's refresh) stays its latest 15.
TEST_F(IMessageSourceTest, EveryNewRowIsFiledBesideTheLatest15)
{
    struct Case
    {
        const char *name;
        int older;     // rows before the cursor
        int newer;     // rows after it
        bool lookback; // a first read: no cursor, the look-back start just before the new rows
        int expected;
        const char *first;
    };
    const Case cases[] = {
        {"20 after the cursor", 5, 20, false, 20, "new1"},
        {"3 after the cursor, the latest 15 around them", 30, 3, false, 15, "old19"},
        {"20 since the look-back start", 5, 20, true, 20, "new1"},
    };
    int index = 0;
    for (const Case &c : cases) {
        const QString number = QStringLiteral("+1555020%1").arg(++index, 4, 10, QLatin1Char('0'));
        const qint64 chat = db->chat(number);
        const qint64 base = 710'000'000 + index * 10'000;
        qint64 cursor = 0;
        for (int i = 1; i <= c.older; ++i)
            cursor = db->message({.chat = chat, .text = QStringLiteral("old%1").arg(i), .date = nanos(base + i)});
        for (int i = 1; i <= c.newer; ++i)
            db->message({.chat = chat, .text = QStringLiteral("new%1").arg(i), .date = nanos(base + 1000 + i)});
        const auto result = c.lookback ? IMessageSource::collect(0, reference(double(base + 500)), contacts)
                                       : IMessageSource::collect(cursor, std::nullopt, contacts);
        const auto thread = std::find_if(result.threads.cbegin(), result.threads.cend(),
                                         [&](const ThreadCtx &t) { return t.handle == number; });
        ASSERT_NE(thread, result.threads.cend()) << c.name;
        ASSERT_EQ(thread->entries.size(), c.expected) << c.name;
        EXPECT_EQ(thread->entries.first().text, QString::fromLatin1(c.first)) << c.name;
        EXPECT_EQ(thread->entries.last().text, QStringLiteral("new%1").arg(c.newer)) << c.name;
        SQLite reader = SQLite::openReadOnly(IMessageSource::path());
        EXPECT_EQ(IMessageSource::thread(reader, number, contacts, std::nullopt)->entries.size(), 15) << c.name;
    }
}

// Edits and unsends as Messages (macOS 13 on) writes them, per the published descriptions of
// chat.db (docs.rs, imessage-database, "EditedMessage": edited or unsent messages are stored with a
// NULL `text`; `message_summary_info` holds each version as an archive, oldest first, and nothing
// for an unsent one; `date_edited` / `date_retracted` are set). The row keeps its guid, so the
// words filed earlier are replaced, never kept beside the new ones; an unsent text is never quoted.
TEST_F(IMessageSourceTest, EditedAndUnsentTextsReadAsTheyAreNow)
{
    db->exec("ALTER TABLE message ADD COLUMN date_edited DEFAULT 0;"
             "ALTER TABLE message ADD COLUMN date_retracted DEFAULT 0;"
             "ALTER TABLE message ADD COLUMN message_summary_info");
    const QByteArray original = archive("\x01\x02", QByteArray("\x15") + "Can you come at $300?");
    const QByteArray current = archive("\x01\x02", QByteArray("\x15") + "Can you come at $350?");
    const QByteArray history = QByteArray("bplist00\xd4\x01\x02RecSotrQ0") + original + current;
    struct Case
    {
        const char *name;
        Cell text;
        Cell body;
        Cell edited;
        Cell retracted;
        Cell summaryInfo;
        QString expected;
    };
    const qint64 when = IMessageSource::nanoseconds(QDateTime::currentDateTimeUtc().addSecs(-300));
    const Case cases[] = {
        {"edited: text empty, body current", nullptr, current, when + 60, qint64(0), history,
         QStringLiteral("Can you come at $350?")},
        {"edited: stale text beside the current body", QStringLiteral("Can you come at $300?"), current, when + 60,
         qint64(0), history, QStringLiteral("Can you come at $350?")},
        {"edited: only the history holds it", nullptr, nullptr, when + 60, qint64(0), history,
         QStringLiteral("Can you come at $350?")},
        {"unsent: nothing left", nullptr, nullptr, qint64(0), when + 60, QByteArray("bplist00"),
         QStringLiteral("[unsent]")},
        {"unsent: the body still holds the words", nullptr, original, qint64(0), when + 60, nullptr,
         QStringLiteral("[unsent]")},
    };
    int index = 0;
    for (const Case &c : cases) {
        const QString number = QStringLiteral("+1555030%1").arg(++index, 4, 10, QLatin1Char('0'));
        const qint64 chat = db->chat(number);
        const QString guid = QStringLiteral("GUID-%1").arg(index);
        const qint64 row =
            db->message({.chat = chat, .text = QStringLiteral("Can you come at $300?"), .date = when, .guid = guid});
        const auto before = IMessageSource::collect(row - 1, std::nullopt, contacts);
        ASSERT_EQ(before.threads.size(), 1) << c.name;
        const Entry first = before.threads.first().entries.first();
        EXPECT_EQ(first.key, QStringLiteral("imessage:") + guid) << c.name;

        // Changed in place: no new row, so nothing is after the cursor, yet the chat is read again.
        db->run("UPDATE message SET text = ?, attributedBody = ?, date_edited = ?, date_retracted = ?, "
                "message_summary_info = ? WHERE ROWID = ?",
                {c.text, c.body, c.edited, c.retracted, c.summaryInfo, row});
        const auto after = IMessageSource::collect(before.maxRowID, std::nullopt, contacts);
        const auto thread = std::find_if(after.threads.cbegin(), after.threads.cend(),
                                         [&](const ThreadCtx &t) { return t.handle == number; });
        ASSERT_NE(thread, after.threads.cend()) << c.name;
        ASSERT_EQ(thread->entries.size(), 1) << c.name;
        EXPECT_EQ(thread->entries.first().text, c.expected) << c.name;
        EXPECT_EQ(thread->entries.first().key, first.key) << c.name;
        EXPECT_FALSE(thread->entries.first().handles) << c.name;
        // Changed long ago: its chat is not read again.
        db->run("UPDATE message SET date = ? WHERE ROWID = ?", {when - nanos(3600), row});
        const auto later = IMessageSource::collect(before.maxRowID, std::nullopt, contacts);
        EXPECT_TRUE(std::none_of(later.threads.cbegin(), later.threads.cend(), [&](const ThreadCtx &t) {
            return t.handle == number;
        })) << c.name;
        db->run("UPDATE message SET date = 0 WHERE ROWID = ?", {row});
    }
}

TEST_F(IMessageSourceTest, ContactNamesAndShortCodes)
{
    ContactsDb book(path());
    book.card(text("Ana"), text("Ruiz"), nullptr, {text("555-010-0199")});
    const struct
    {
        const char *identifier;
        std::optional<const char *> contact; // none: the chat is skipped
    } cases[] = {
        {"+1 (555) 010-0199", "Ana Ruiz"},
        {"someone@example.com", "someone@example.com"},
        {"15550100123", "(555) 010-0123"},
        {"12345", std::nullopt},
        {"123456", std::nullopt},
        {"1234567", "1234567"},
        {"", std::nullopt},
        {"٣٤٥٦٧", std::nullopt}, // five Arabic-Indic digits are a short code too
    };
    for (const auto &c : cases) {
        const qint64 chat = db->chat(QString::fromUtf8(c.identifier));
        db->message({.chat = chat, .date = nanos(1)});
    }
    const auto result = collect();
    QStringList names;
    for (const ThreadCtx &thread : result.threads)
        names.append(thread.handle + u'=' + thread.contact);
    QStringList expected;
    for (const auto &c : cases) {
        if (c.contact)
            expected.append(QString::fromUtf8(c.identifier) + u'=' + QString::fromUtf8(*c.contact));
    }
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);
}

TEST_F(IMessageSourceTest, EntryTextRules)
{
    const QString long700 = QString(700, u'a');
    const QString emoji = QStringLiteral("👍🏽");
    struct Case
    {
        const char *name;
        MessagesDb::Message row;
        std::optional<QString> text; // none: the row gives no entry
        bool handles = false;
    };
    const QByteArray hello = QByteArray("NSString\x01\x02+\x05hello");
    const Case cases[] = {
        {"plain", {.text = QStringLiteral("  hi there \n")}, QStringLiteral("hi there")},
        {"archived only", {.text = nullptr, .attributedBody = hello}, QStringLiteral("hello")},
        {"empty text wins over the archive", {.text = QString(), .attributedBody = hello}, std::nullopt},
        {"undecodable archive", {.text = nullptr, .attributedBody = QByteArray("junk")}, std::nullopt},
        {"replacement object with attachment",
         {.text = QStringLiteral("\uFFFC"), .attachments = qint64(1)},
         QStringLiteral("[attachment]")},
        {"replacement object alone", {.text = QStringLiteral("\uFFFC")}, std::nullopt},
        {"replacement object inside text", {.text = QStringLiteral("look\uFFFC ")}, QStringLiteral("look")},
        {"nothing with attachment", {.text = nullptr, .attachments = qint64(1)}, QStringLiteral("[attachment]")},
        {"700 characters", {.text = long700}, QString(600, u'a') + QChar(0x2026)},
        {"600 emoji stay whole", {.text = emoji.repeated(600)}, emoji.repeated(600)},
        {"601 emoji cut by character", {.text = emoji.repeated(601)}, emoji.repeated(600) + QChar(0x2026)},
        {"own, error 22",
         {.text = QStringLiteral("sorry"), .fromMe = qint64(1), .error = qint64(22)},
         QStringLiteral("sorry [not delivered]"),
         false},
        {"own, error 0", {.text = QStringLiteral("sure"), .fromMe = qint64(1)}, QStringLiteral("sure"), true},
        {"theirs, error 22", {.text = QStringLiteral("hm"), .error = qint64(22)}, QStringLiteral("hm"), false},
        {"own, long and failed",
         {.text = long700, .fromMe = qint64(1), .error = qint64(1)},
         QString(600, u'a') + QChar(0x2026) + QStringLiteral(" [not delivered]"),
         false},
        // Wrong storage classes count as absent.
        {"TEXT error",
         {.text = QStringLiteral("x"), .fromMe = qint64(1), .error = QStringLiteral("22")},
         QStringLiteral("x"),
         true},
        {"REAL is_from_me", {.text = QStringLiteral("y"), .fromMe = 1.0}, QStringLiteral("y"), false},
        {"REAL attachments flag", {.text = nullptr, .attachments = 1.0}, std::nullopt},
        {"empty blob archive", {.text = nullptr, .attributedBody = QByteArray()}, std::nullopt},
        // A text cell stored as a BLOB (a database copied through another tool) holds its UTF-8 bytes.
        {"BLOB text", {.text = QByteArray("caf\xC3\xA9 at 5?")}, QStringLiteral("caf\u00e9 at 5?")},
        {"BLOB text beside an archive", {.text = QByteArray("hi"), .attributedBody = hello}, QStringLiteral("hi")},
        {"empty BLOB text falls back to the archive",
         {.text = QByteArray(), .attributedBody = hello},
         QStringLiteral("hello")},
    };
    int index = 0;
    for (const Case &c : cases) {
        const QString identifier = QStringLiteral("case%1@example.com").arg(++index);
        MessagesDb::Message row = c.row;
        row.chat = db->chat(identifier);
        row.date = nanos(index);
        db->message(row);
        // A second row keeps the chat alive when the case row gives nothing.
        db->message({.chat = row.chat, .text = QStringLiteral("anchor"), .date = nanos(index) - 1});
        Contacts none;
        SQLite reader = SQLite::openReadOnly(IMessageSource::path());
        const auto thread = IMessageSource::thread(reader, identifier, none, std::nullopt);
        ASSERT_TRUE(thread) << c.name;
        if (!c.text) {
            EXPECT_EQ(thread->entries.size(), 1) << c.name;
            continue;
        }
        ASSERT_EQ(thread->entries.size(), 2) << c.name;
        EXPECT_EQ(thread->entries.last().text, *c.text) << c.name;
        EXPECT_EQ(thread->entries.last().handles, c.handles) << c.name;
    }
}

TEST_F(IMessageSourceTest, StoredDates)
{
    const struct
    {
        const char *name;
        Cell stored;
        QDateTime expected;
    } cases[] = {
        {"seconds", qint64(700'000'000), reference(700'000'000)},
        {"nanoseconds", qint64(700'000'000'000'000'000), reference(700'000'000)},
        {"nanoseconds with a fraction", qint64(700'000'000'250'000'000), reference(700'000'000.25)},
        {"at the threshold: seconds", qint64(100'000'000'000), reference(100'000'000'000)},
        // A date stored as a real number or as text counts as the number it is.
        {"REAL", 700'000'000.0, reference(700'000'000)},
        {"TEXT seconds", QStringLiteral("700000000"), reference(700'000'000)},
        {"TEXT nanoseconds", QStringLiteral("700000000250000000"), reference(700'000'000.25)},
        {"TEXT that is no number", QStringLiteral("yesterday"), reference(0)},
        {"BLOB", QByteArray("\x01\x02"), reference(0)},
    };
    for (const auto &c : cases) {
        const QString identifier = QString::fromUtf8(c.name) + QStringLiteral("@example.com");
        db->message({.chat = db->chat(identifier), .date = c.stored});
        SQLite reader = SQLite::openReadOnly(IMessageSource::path());
        const auto thread = IMessageSource::thread(reader, identifier, contacts, std::nullopt);
        ASSERT_TRUE(thread) << c.name;
        EXPECT_EQ(thread->entries.first().at, c.expected) << c.name;
    }
    // One past the threshold is nanoseconds; a value no date can hold counts as the reference date.
    EXPECT_EQ(IMessageSource::messageDate(SQLValue::fromInt(100'000'000'001)), reference(100.000000001));
    EXPECT_EQ(IMessageSource::messageDate(SQLValue::fromInt(std::numeric_limits<qint64>::min())), reference(0));
}

TEST_F(IMessageSourceTest, GroupChats)
{
    ContactsDb book(path());
    book.card(text("Ana"), text("Ruiz"), nullptr, {text("5550100199")});
    const struct
    {
        const char *identifier;
        Cell style;
        Cell displayName;
        const char *contact;
        bool group;
    } cases[] = {
        {"chat1", qint64(43), nullptr, "Group chat", true},
        {"chat2", qint64(43), QString(), "Group chat", true},
        {"chat3", qint64(43), QStringLiteral("Roof crew"), "Roof crew", true},
        {"chat4", 43.0, QStringLiteral("Roof crew"), "chat4", false}, // a REAL style is no group
        {"chat5", QStringLiteral("43"), nullptr, "chat5", false},
    };
    for (const auto &c : cases) {
        const QString identifier = QString::fromUtf8(c.identifier);
        const qint64 chat = db->chat(identifier, c.style, c.displayName);
        const qint64 ana = db->handle(QStringLiteral("+15550100199"), chat);
        const qint64 stranger = db->handle(QStringLiteral("bo@example.com"), chat);
        db->message({.chat = chat, .text = QStringLiteral("one"), .date = nanos(1), .handle = ana});
        db->message({.chat = chat, .text = QStringLiteral("two"), .date = nanos(2), .handle = stranger});
        db->message({.chat = chat, .text = QStringLiteral("three"), .date = nanos(3), .fromMe = qint64(1)});
        db->message({.chat = chat, .text = QStringLiteral("four"), .date = nanos(4), .handle = 999});
        SQLite reader = SQLite::openReadOnly(IMessageSource::path());
        const auto thread = IMessageSource::thread(reader, identifier, contacts, std::nullopt);
        ASSERT_TRUE(thread) << c.identifier;
        EXPECT_EQ(thread->contact, QString::fromUtf8(c.contact)) << c.identifier;
        EXPECT_EQ(thread->isGroup, c.group) << c.identifier;
        EXPECT_EQ(thread->participants,
                  (QStringList{QStringLiteral("+15550100199"), QStringLiteral("bo@example.com")}));
        ASSERT_EQ(thread->entries.size(), 4);
        if (!c.group) {
            for (const Entry &entry : thread->entries)
                EXPECT_FALSE(entry.name);
            continue;
        }
        EXPECT_EQ(thread->openURL, QStringLiteral("messages:"));
        EXPECT_EQ(thread->entries[0].name, QStringLiteral("Ana Ruiz"));
        EXPECT_EQ(thread->entries[1].name, QStringLiteral("bo@example.com"));
        EXPECT_FALSE(thread->entries[2].name);
        EXPECT_FALSE(thread->entries[3].name); // no handle row
    }
}

TEST_F(IMessageSourceTest, ScanPagesOfFiftyChats)
{
    // 75 chats with a message after the start, one only before it. (A stored 100 s in nanoseconds
    // is the threshold itself, which reads as seconds: the older rows lie at 200 s.)
    for (int i = 0; i < 75; ++i) {
        const qint64 chat = db->chat(QStringLiteral("c%1@example.com").arg(i, 3, 10, QLatin1Char('0')));
        db->message({.chat = chat, .text = QStringLiteral("old"), .date = nanos(200)});
        db->message({.chat = chat, .text = QStringLiteral("new"), .date = nanos(2000)});
    }
    db->message({.chat = db->chat(QStringLiteral("aaa@example.com")), .date = nanos(200)});
    const QDateTime since = reference(1000);

    const auto first = IMessageSource::collect(0, since, contacts, true, std::nullopt);
    EXPECT_FALSE(first.scanDone);
    EXPECT_EQ(first.scanCursor, QStringLiteral("c049@example.com"));
    ASSERT_EQ(first.threads.size(), 50);
    EXPECT_EQ(first.threads.first().handle, QStringLiteral("c000@example.com"));
    // In scan mode each chat is read from the start time on.
    ASSERT_EQ(first.threads.first().entries.size(), 1);
    EXPECT_EQ(first.threads.first().entries.first().text, QStringLiteral("new"));

    const auto second = IMessageSource::collect(0, since, contacts, true, first.scanCursor);
    EXPECT_TRUE(second.scanDone);
    EXPECT_EQ(second.scanCursor, QStringLiteral("c074@example.com"));
    ASSERT_EQ(second.threads.size(), 25);
    EXPECT_EQ(second.threads.first().handle, QStringLiteral("c050@example.com"));

    const auto third = IMessageSource::collect(0, since, contacts, true, second.scanCursor);
    EXPECT_TRUE(third.scanDone);
    EXPECT_FALSE(third.scanCursor);
    EXPECT_TRUE(third.threads.isEmpty());

    // With a start time outside scan mode: every chat with news, each its 15 newest messages.
    const auto polled = IMessageSource::collect(0, since, contacts);
    EXPECT_EQ(polled.threads.size(), 75);
    EXPECT_EQ(polled.threads.first().entries.size(), 2);
    EXPECT_TRUE(polled.scanDone);
    EXPECT_FALSE(polled.scanCursor);
}

TEST_F(IMessageSourceTest, ScanOfExactlyFiftyIsNotDone)
{
    for (int i = 0; i < 50; ++i)
        db->message(
            {.chat = db->chat(QStringLiteral("c%1@example.com").arg(i, 2, 10, QLatin1Char('0'))), .date = nanos(2000)});
    const auto page = IMessageSource::collect(0, reference(1000), contacts, true, std::nullopt);
    EXPECT_FALSE(page.scanDone);
    EXPECT_EQ(page.scanCursor, QStringLiteral("c49@example.com"));
    const auto next = IMessageSource::collect(0, reference(1000), contacts, true, page.scanCursor);
    EXPECT_TRUE(next.scanDone);
    EXPECT_TRUE(next.threads.isEmpty());
}

TEST_F(IMessageSourceTest, NewestRowsOnlyInTheWriteAheadLog)
{
    db.reset();
    QFile::remove(MessagesDb::pathUnder(path()));
    MessagesDb wal(path(), true);
    const qint64 chat = wal.chat(QStringLiteral("+15550100123"));
    wal.message({.chat = chat, .text = QStringLiteral("first"), .date = nanos(1)});
    wal.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const qint64 newest = wal.message({.chat = chat, .text = QStringLiteral("latest"), .date = nanos(2)});
    ASSERT_GT(QFileInfo(MessagesDb::pathUnder(path()) + QStringLiteral("-wal")).size(), 0);

    const auto result = collect(newest - 1);
    EXPECT_EQ(result.maxRowID, newest);
    ASSERT_EQ(result.threads.size(), 1);
    EXPECT_EQ(result.threads.first().entries.last().text, QStringLiteral("latest"));
}

// Reads keep their connection between them; each still sees the file as it is now.
TEST_F(IMessageSourceTest, AKeptConnectionSeesNewRowsAndANewFile)
{
    const QString file = MessagesDb::pathUnder(path());
    const QByteArray name = QFile::encodeName(file);
    const qint64 chat = db->chat(QStringLiteral("+15550100123"));
    const qint64 first = db->message({.chat = chat, .text = QStringLiteral("first"), .date = nanos(1)});
    // A connection's own cache size marks it: a new connection has SQLite's default.
    const auto mark = [&] { SourceDatabase::borrow(file)->exec("PRAGMA cache_size = 123"); };
    const auto kept = [&] {
        return SourceDatabase::borrow(file)->rows("PRAGMA cache_size").first().value(0).intValue() == 123;
    };
    const auto newest = [&](qint64 after) {
        const auto result = collect(after);
        return result.threads.isEmpty() ? QString() : result.threads.first().entries.last().text;
    };
    EXPECT_EQ(newest(0), QStringLiteral("first"));
    mark();
    EXPECT_TRUE(kept());

    // A row written in place, the file's size and time put back as they were: the kept connection
    // is used and still sees it.
    struct stat before = {};
    ASSERT_EQ(::stat(name.constData(), &before), 0);
    db->message({.chat = chat, .text = QStringLiteral("second"), .date = nanos(2)});
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    struct stat after = {};
    ASSERT_EQ(::stat(name.constData(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(newest(first), QStringLiteral("second"));
    EXPECT_TRUE(kept());

    // Another file moved over the path.
    const QString elsewhere = path() + QStringLiteral("/elsewhere");
    {
        MessagesDb replacement(elsewhere);
        replacement.message({.chat = replacement.chat(QStringLiteral("+15550100999")),
                             .text = QStringLiteral("replaced"),
                             .date = nanos(3)});
    }
    const QString other = MessagesDb::pathUnder(elsewhere);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), name.constData()), 0);
    EXPECT_EQ(newest(0), QStringLiteral("replaced"));
    EXPECT_FALSE(kept());

    // A read that fails, or leaves a transaction open, closes its connection.
    mark();
    EXPECT_THROW(
        {
            SourceDatabase::Lent lent = SourceDatabase::borrow(file);
            lent->rows("SELECT * FROM no_such_table");
        },
        Error);
    EXPECT_FALSE(kept());
    mark();
    SourceDatabase::borrow(file)->exec("BEGIN");
    EXPECT_FALSE(kept());

    QFile::remove(file);
    EXPECT_EQ(errorOf<CorvickError>([&] { (void)collect(); }), file + QStringLiteral(": file not found"));
}

TEST_F(IMessageSourceTest, DatabaseFailures)
{
    db.reset();
    const QString file = MessagesDb::pathUnder(path());
    QFile::remove(file);
    const auto message = [&] { return errorOf<CorvickError>([&] { (void)collect(); }); };
    EXPECT_EQ(message(), file + QStringLiteral(": file not found"));

    ASSERT_TRUE(writeFile(file, QByteArray(4096, 'x')));
    EXPECT_EQ(message(), QStringLiteral("file is not a database"));

    QFile::remove(file);
    {
        MessagesDb whole(path());
    }
    QFile::resize(file, 1000); // a truncated database
    EXPECT_NE(message(), QStringLiteral("no error"));

    // A database Messages has not written its tables into yet: said as such, with the retry.
    QFile::remove(file);
    ASSERT_TRUE(writeFile(file, QByteArray()));
    EXPECT_EQ(message(), file + QStringLiteral(": Messages has not written its tables into this database yet; the "
                                               "next check tries again."));

    QFile::remove(file);
    {
        FixtureDb partial(file);
        partial.exec("CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT)");
    }
    EXPECT_EQ(message(), QStringLiteral("no such table: chat_message_join"));

    QFile::remove(file);
    {
        MessagesDb noJoin(path());
        noJoin.exec("DROP TABLE chat_handle_join");
        noJoin.message({.chat = noJoin.chat(QStringLiteral("+15550100123")), .date = nanos(1)});
    }
    EXPECT_EQ(message(), QStringLiteral("no such table: chat_handle_join"));
}

TEST_F(IMessageSourceTest, LockHeldPastTheBusyTimeout)
{
    db->message({.chat = db->chat(QStringLiteral("+15550100123")), .date = nanos(1)});
    db->exec("BEGIN EXCLUSIVE; INSERT INTO handle (id) VALUES ('x')");
    try {
        (void)collect();
        ADD_FAILURE() << "collect read through an exclusive lock";
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("database is locked"));
    }
    db->exec("ROLLBACK");
    EXPECT_EQ(collect().threads.size(), 1);
}

// chat.db as Messages has laid it out over the years: the message and chat tables of OS X 10.11
// (and iOS 9), before reactions brought associated_message_type, and of later versions with it.
// Columns a version lacks read as absent; the reader reads every version.
// The braces of a reader's statement: the column where the table has it, else its absent value.
TEST_F(IMessageSourceTest, ColumnsWriteOnlyWhatTheDatabaseHas)
{
    SQLite reader = SQLite::openReadOnly(IMessageSource::path());
    SourceDatabase::Columns columns(reader);
    const struct
    {
        const char *sql;
        const char *written;
    } cases[] = {
        {"SELECT {m.text}, {m.associated_message_type|0} FROM message m",
         "SELECT m.text, m.associated_message_type FROM message m"},
        {"SELECT {m.reply_to_guid}, {m.thread_originator_part|''} FROM message m", "SELECT NULL, '' FROM message m"},
        {"WHERE {m.IS_FROM_ME|0} = 1", "WHERE m.IS_FROM_ME = 1"},
        {"SELECT {display_name} FROM chat", "SELECT display_name FROM chat"},
        {"SELECT {x.anything|0} FROM no_such_table x", "SELECT 0 FROM no_such_table x"},
        {"no braces at all", "no braces at all"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(columns.statement(c.sql, {{"m", "message"}, {"", "chat"}, {"x", "no_such_table"}}),
                  QByteArray(c.written))
            << c.sql;
    EXPECT_TRUE(columns.has(QStringLiteral("Message"), QStringLiteral("ROWID")));
    EXPECT_FALSE(columns.has(QStringLiteral("message"), QStringLiteral("reply_to_guid")));
    EXPECT_THROW((void)columns.statement("SELECT {z.text}", {{"m", "message"}}), std::logic_error);
    EXPECT_THROW((void)columns.statement("SELECT {m.text", {{"m", "message"}}), std::logic_error);
}

class IMessageLayouts : public HomeTest
{
};

TEST_F(IMessageLayouts, PublishedChatDatabaseVersions)
{
    const QByteArray before =
        "guid TEXT UNIQUE NOT NULL, text TEXT, replace INTEGER DEFAULT 0, service_center TEXT, handle_id INTEGER "
        "DEFAULT 0, subject TEXT, country TEXT, attributedBody BLOB, version INTEGER DEFAULT 0, type INTEGER DEFAULT "
        "0, service TEXT, account TEXT, account_guid TEXT, error INTEGER DEFAULT 0, date INTEGER, date_read INTEGER, "
        "date_delivered INTEGER, is_delivered INTEGER DEFAULT 0, is_finished INTEGER DEFAULT 0, is_emote INTEGER "
        "DEFAULT 0, is_from_me INTEGER DEFAULT 0, is_empty INTEGER DEFAULT 0, is_delayed INTEGER DEFAULT 0, "
        "is_auto_reply INTEGER DEFAULT 0, is_prepared INTEGER DEFAULT 0, is_read INTEGER DEFAULT 0, "
        "is_system_message INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0, has_dd_results INTEGER DEFAULT 0, "
        "is_service_message INTEGER DEFAULT 0, is_forward INTEGER DEFAULT 0, was_downgraded INTEGER DEFAULT 0, "
        "is_archive INTEGER DEFAULT 0, cache_has_attachments INTEGER DEFAULT 0, cache_roomnames TEXT, "
        "was_data_detected INTEGER DEFAULT 0, was_deduplicated INTEGER DEFAULT 0, is_audio_message INTEGER DEFAULT "
        "0, is_played INTEGER DEFAULT 0, date_played INTEGER, item_type INTEGER DEFAULT 0, other_handle INTEGER "
        "DEFAULT 0, group_title TEXT, group_action_type INTEGER DEFAULT 0, share_status INTEGER DEFAULT 0, "
        "share_direction INTEGER DEFAULT 0, is_expirable INTEGER DEFAULT 0, expire_state INTEGER DEFAULT 0, "
        "message_action_type INTEGER DEFAULT 0, message_source INTEGER DEFAULT 0";
    const QByteArray reactions =
        ", associated_message_guid TEXT, associated_message_type INTEGER DEFAULT 0, balloon_bundle_id TEXT, "
        "payload_data BLOB, expressive_send_style_id TEXT, associated_message_range_location INTEGER DEFAULT 0, "
        "associated_message_range_length INTEGER DEFAULT 0, time_expressive_send_played INTEGER, "
        "message_summary_info BLOB";
    const struct
    {
        const char *name;
        QByteArray messageColumns;
        qint64 date;   // seconds before 10.13, nanoseconds after
        qint64 second; // one second in that unit
        double since;  // between the two messages, in seconds
    } layouts[] = {
        {"OS X 10.11, iOS 9: no reactions", before, 500'000'000, 1, 500'000'000.5},
        {"with reactions", before + reactions, nanos(700'000'000), nanos(1), 700'000'000.5},
    };
    for (const auto &layout : layouts) {
        const QString file = MessagesDb::pathUnder(path());
        QFile::remove(file);
        {
            FixtureDb db(file);
            db.exec(("CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, " + layout.messageColumns + ");")
                        .constData());
            db.exec("CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style "
                    "INTEGER, state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, service_name "
                    "TEXT, room_name TEXT, account_login TEXT, is_archived INTEGER DEFAULT 0, last_addressed_handle "
                    "TEXT, display_name TEXT, group_id TEXT);"
                    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country "
                    "TEXT, service TEXT NOT NULL, uncanonicalized_id TEXT, UNIQUE (id, service));"
                    "CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER, UNIQUE(chat_id, handle_id));"
                    "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, PRIMARY KEY (chat_id, "
                    "message_id));"
                    "INSERT INTO chat (guid, style, chat_identifier) VALUES ('iMessage;-;+15550100123', 45, "
                    "'+15550100123');"
                    "INSERT INTO handle (id, service) VALUES ('+15550100123', 'iMessage');"
                    "INSERT INTO chat_handle_join VALUES (1, 1);");
            for (const auto &[text, fromMe] : {std::pair{"Can you come Tuesday?", 0}, std::pair{"Yes, at 9.", 1}}) {
                const qint64 row = db.run("INSERT INTO message (guid, text, handle_id, is_from_me, date) VALUES "
                                          "(?, ?, 1, ?, ?)",
                                          {QString::fromUtf8(text), QString::fromUtf8(text), qint64(fromMe),
                                           layout.date + fromMe * layout.second});
                db.run("INSERT INTO chat_message_join VALUES (1, ?)", {row});
            }
        }
        Contacts contacts;
        const IMessageSource::Result result = IMessageSource::collect(0, std::nullopt, contacts);
        ASSERT_EQ(result.threads.size(), 1) << layout.name;
        QStringList texts;
        for (const Entry &entry : result.threads[0].entries)
            texts.append(entry.text);
        EXPECT_EQ(texts, (QStringList{"Can you come Tuesday?", "Yes, at 9."})) << layout.name;
        EXPECT_EQ(result.maxRowID, 2) << layout.name;
        // A start time (a first check's look-back, a history scan) is compared in the unit each
        // row is stored in: the second message only, whether dates are seconds or nanoseconds.
        for (const bool scan : {false, true}) {
            const IMessageSource::Result since =
                IMessageSource::collect(0, reference(layout.since), contacts, scan, std::nullopt);
            ASSERT_EQ(since.threads.size(), 1) << layout.name << scan;
            ASSERT_EQ(since.threads[0].entries.size(), scan ? 1 : 2) << layout.name << scan;
            EXPECT_EQ(since.threads[0].entries.last().text, QStringLiteral("Yes, at 9.")) << layout.name << scan;
        }
    }
}

} // namespace
} // namespace IMessageSourceTestsFile
