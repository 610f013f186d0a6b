// Readers of other applications' databases: a generated chat.db of 2,000 chats and 200,000
// messages (a tenth of the texts only in the archived form) and a Calendar.sqlitedb of 20,000
// occurrences. Measures (a) a Messages collection with nothing after the cursor, (b) one that
// reads 50 changed chats, (c) the calendar's next 36 hours. Each figure is printed beside a floor
// measured in the same run: the same SQL statements prepared, stepped and read through the SQLite
// C API, building nothing.
#include "Corvick/Readers/CalendarSource.hpp"
#include "Corvick/Readers/Contacts.hpp"
#include "Corvick/Readers/IMessageSource.hpp"

#include "Support/BestTime.hpp"
#include "Support/SqliteFixture.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

using namespace Corvick;
using namespace CorvickBench;

namespace {

constexpr int kChats = 2'000;
constexpr int kMessages = 200'000;
constexpr int kChanged = 50;
constexpr int kOccurrences = 20'000;
constexpr int kRepeats = 20;
constexpr qint64 kReferenceEpoch = 978'307'200;
// "Now" for the calendar: day 200 of the 400 the occurrences cover.
constexpr double kCalendarStart = 800'000'000;
constexpr double kNow = kCalendarStart + 200 * 86'400.0;

QByteArray identifier(int chat)
{
    return QByteArray("+1555") + QByteArray::number(1'000'000 + chat);
}

// The tables carry the keys and indexes Messages gives them that these reads use: the join's
// primary key (chat, message), its message index, the message date index and the chat identifier
// index.
// Messages are spread over the chats in turn; the last 50 go to 50 different chats, so a cursor
// 50 rows before the end finds exactly 50 changed chats.
void generateMessages(const QString &path)
{
    sqlite3 *db = create(path);
    exec(db,
         "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, text TEXT, attributedBody BLOB, "
         "handle_id INTEGER, is_from_me INTEGER, date INTEGER, cache_has_attachments INTEGER, error INTEGER, "
         "is_sent INTEGER, associated_message_type INTEGER, item_type INTEGER);"
         "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, chat_identifier TEXT, "
         "display_name TEXT, style INTEGER);"
         "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, PRIMARY KEY (chat_id, message_id));"
         "CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER);"
         "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT);"
         "CREATE INDEX chat_message_join_message ON chat_message_join (message_id);"
         "CREATE INDEX message_date ON message (date);"
         "CREATE INDEX chat_identifier ON chat (chat_identifier);");
    sqlite3_stmt *chat = prepare(db, "INSERT INTO chat (guid, chat_identifier, style) VALUES (?, ?, 45)");
    sqlite3_stmt *handle = prepare(db, "INSERT INTO handle (id) VALUES (?)");
    sqlite3_stmt *member = prepare(db, "INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?, ?)");
    for (int c = 0; c < kChats; ++c) {
        bindText(chat, 1, "iMessage;-;" + identifier(c));
        bindText(chat, 2, identifier(c));
        step(chat);
        bindText(handle, 1, identifier(c));
        step(handle);
        sqlite3_bind_int64(member, 1, c + 1);
        sqlite3_bind_int64(member, 2, c + 1);
        step(member);
    }
    sqlite3_stmt *message = prepare(db, "INSERT INTO message (guid, text, attributedBody, handle_id, is_from_me, date, "
                                        "cache_has_attachments, error, is_sent, associated_message_type, item_type) "
                                        "VALUES (?, ?, ?, ?, ?, ?, 0, 0, ?, 0, 0)");
    sqlite3_stmt *join = prepare(db, "INSERT INTO chat_message_join (chat_id, message_id) VALUES (?, ?)");
    for (int m = 0; m < kMessages; ++m) {
        const int c = m < kMessages - kChanged ? m % kChats : (m - (kMessages - kChanged)) * (kChats / kChanged);
        const bool fromMe = m % 3 == 0;
        const QByteArray text = "Message " + QByteArray::number(m) + " about the leaking tap and the plumber's visit.";
        bindText(message, 1, "guid-" + QByteArray::number(m));
        if (m % 10 == 0) {
            const QByteArray archive =
                "\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x12NSString\x01\x94\x84\x01+" +
                QByteArray(1, char(text.size())) + text + "\x86\x84\x02iI";
            sqlite3_bind_blob(message, 3, archive.constData(), int(archive.size()), SQLITE_TRANSIENT);
        } else {
            bindText(message, 2, text);
        }
        sqlite3_bind_int64(message, 4, fromMe ? 0 : c + 1);
        sqlite3_bind_int64(message, 5, fromMe ? 1 : 0);
        sqlite3_bind_int64(message, 6, (700'000'000 + qint64(m) * 60) * 1'000'000'000);
        sqlite3_bind_int64(message, 7, fromMe ? 1 : 0);
        step(message);
        sqlite3_bind_int64(join, 1, c + 1);
        sqlite3_bind_int64(join, 2, m + 1);
        step(join);
    }
    for (sqlite3_stmt *statement : {chat, handle, member, message, join})
        sqlite3_finalize(statement);
    exec(db, "COMMIT");
    sqlite3_close(db);
}

// 2,000 repeating events of 10 occurrences each, one every half hour over 400 days.
void generateCalendar(const QString &path)
{
    sqlite3 *db = create(path);
    exec(db, "CREATE TABLE OccurrenceCache (event_id INTEGER, occurrence_start_date REAL, occurrence_end_date REAL, "
             "next_reminder_date REAL, original_start_date REAL);"
             "CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY, summary TEXT, start_date REAL, end_date REAL, "
             "has_attendees INTEGER, conference_url TEXT, description TEXT, location_id INTEGER, calendar_id INTEGER, "
             "all_day INTEGER, status INTEGER, hidden INTEGER, has_recurrences INTEGER, orig_item_id INTEGER, "
             "orig_date REAL);"
             "CREATE TABLE Calendar (ROWID INTEGER PRIMARY KEY, title TEXT);"
             "CREATE TABLE Location (ROWID INTEGER PRIMARY KEY, title TEXT);"
             "INSERT INTO Calendar (title) VALUES ('Work'), ('Home'), ('Birthdays');"
             "INSERT INTO Location (title) VALUES ('12 Elm St'), ('Office');");
    const int events = kOccurrences / 10;
    sqlite3_stmt *item = prepare(db, "INSERT INTO CalendarItem (summary, start_date, end_date, has_attendees, "
                                     "conference_url, description, location_id, calendar_id, all_day, status, hidden, "
                                     "has_recurrences, orig_item_id, orig_date) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 1, 0, 0)");
    for (int e = 0; e < events; ++e) {
        bindText(item, 1, "Site visit " + QByteArray::number(e));
        sqlite3_bind_double(item, 2, kCalendarStart + e * 1800.0);
        sqlite3_bind_double(item, 3, kCalendarStart + e * 1800.0 + 3600);
        sqlite3_bind_int64(item, 4, e % 2);
        bindText(item, 5, "https://meet.example/" + QByteArray::number(e));
        bindText(item, 6, QByteArray("Bring the ladder and the spare keys. ").repeated(8));
        sqlite3_bind_int64(item, 7, 1 + e % 2);
        sqlite3_bind_int64(item, 8, 1 + e % 3);
        step(item);
    }
    sqlite3_stmt *occurrence = prepare(db, "INSERT INTO OccurrenceCache (event_id, occurrence_start_date, "
                                           "occurrence_end_date, original_start_date) VALUES (?, ?, ?, ?)");
    for (int o = 0; o < kOccurrences; ++o) {
        const double start = kCalendarStart + o * 1728.0;
        sqlite3_bind_int64(occurrence, 1, 1 + o % events);
        sqlite3_bind_double(occurrence, 2, start);
        sqlite3_bind_double(occurrence, 3, start + 3600);
        sqlite3_bind_double(occurrence, 4, start);
        step(occurrence);
    }
    sqlite3_finalize(item);
    sqlite3_finalize(occurrence);
    exec(db, "COMMIT");
    sqlite3_close(db);
}

// Reads every column of every row the way a reader must look at them, keeping nothing.
void readRows(sqlite3_stmt *statement, qint64 &sink)
{
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int count = sqlite3_column_count(statement);
        for (int column = 0; column < count; ++column) {
            switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER:
                sink += sqlite3_column_int64(statement, column);
                break;
            case SQLITE_FLOAT:
                sink += qint64(sqlite3_column_double(statement, column));
                break;
            case SQLITE_TEXT:
                sink += sqlite3_column_text(statement, column)[0];
                break;
            case SQLITE_BLOB:
                sink += sqlite3_column_bytes(statement, column);
                break;
            default:
                break;
            }
        }
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

sqlite3 *openReadOnly(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db, 3000);
    return db;
}

qint64 messagesFloor(const QString &path, qint64 after)
{
    qint64 sink = 0;
    sqlite3 *db = openReadOnly(path);
    sqlite3_stmt *top = prepare(db, "SELECT IFNULL(MAX(ROWID), 0) FROM message");
    readRows(top, sink);
    sqlite3_stmt *chats = prepare(db, "SELECT DISTINCT c.chat_identifier\nFROM message m\n"
                                      "JOIN chat_message_join j ON j.message_id = m.ROWID\n"
                                      "JOIN chat c ON c.ROWID = j.chat_id\n"
                                      "WHERE m.associated_message_type = 0 AND m.item_type = 0 AND m.ROWID > ?");
    sqlite3_bind_int64(chats, 1, after);
    QList<QByteArray> identifiers;
    while (sqlite3_step(chats) == SQLITE_ROW)
        identifiers.append(reinterpret_cast<const char *>(sqlite3_column_text(chats, 0)));
    sqlite3_reset(chats);
    sqlite3_finalize(top);
    sqlite3_finalize(chats);
    // The reader compiles the per-chat statements only when there is a chat to read.
    if (identifiers.isEmpty()) {
        sqlite3_close(db);
        return sink;
    }
    sqlite3_stmt *header =
        prepare(db, "SELECT display_name, style FROM chat WHERE chat_identifier = ? ORDER BY ROWID DESC LIMIT 1");
    sqlite3_stmt *messages = prepare(
        db, "SELECT m.text, m.attributedBody, m.is_from_me, m.date, m.cache_has_attachments, h.id, m.error\n"
            "FROM message m\nJOIN chat_message_join j ON j.message_id = m.ROWID\nJOIN chat c ON c.ROWID = j.chat_id\n"
            "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
            "WHERE c.chat_identifier = ? AND m.associated_message_type = 0 AND m.item_type = 0 AND m.date >= ?\n"
            "ORDER BY m.date DESC LIMIT ?");
    sqlite3_stmt *participants =
        prepare(db, "SELECT DISTINCT h.id FROM chat_handle_join j JOIN handle h ON h.ROWID=j.handle_id JOIN chat c "
                    "ON c.ROWID=j.chat_id WHERE c.chat_identifier=?");
    for (const QByteArray &chat : identifiers) {
        bindText(header, 1, chat);
        readRows(header, sink);
        bindText(messages, 1, chat);
        sqlite3_bind_int64(messages, 2, 0);
        sqlite3_bind_int64(messages, 3, 15);
        readRows(messages, sink);
        bindText(participants, 1, chat);
        readRows(participants, sink);
    }
    for (sqlite3_stmt *statement : {header, messages, participants})
        sqlite3_finalize(statement);
    sqlite3_close(db);
    return sink;
}

qint64 calendarFloor(const QString &path)
{
    qint64 sink = 0;
    sqlite3 *db = openReadOnly(path);
    for (const char *pragma : {"PRAGMA table_info(OccurrenceCache)", "PRAGMA table_info(CalendarItem)"}) {
        sqlite3_stmt *statement = prepare(db, pragma);
        readRows(statement, sink);
        sqlite3_finalize(statement);
    }
    sqlite3_stmt *range =
        prepare(db, "SELECT DISTINCT o.event_id, o.occurrence_start_date, o.occurrence_end_date,\n"
                    "       i.summary, i.start_date, i.end_date, i.has_attendees, i.conference_url,\n"
                    "       i.description, l.title, c.title, COALESCE(NULLIF(i.orig_item_id, 0), o.event_id), "
                    "COALESCE(NULLIF(i.orig_date, 0), o.original_start_date), i.has_recurrences\n"
                    "FROM OccurrenceCache o\nJOIN CalendarItem i ON i.ROWID = o.event_id\nJOIN Calendar c ON c.ROWID = "
                    "i.calendar_id\nLEFT JOIN Location l ON l.ROWID = i.location_id\n"
                    "WHERE o.occurrence_start_date BETWEEN ? AND ?\n  AND o.next_reminder_date IS NULL\n"
                    "  AND i.all_day = 0 AND IFNULL(i.status, 0) != 3 AND IFNULL(i.hidden, 0) = 0\n"
                    "ORDER BY o.occurrence_start_date");
    sqlite3_bind_double(range, 1, kNow - 3600);
    sqlite3_bind_double(range, 2, kNow + 36 * 3600.0);
    readRows(range, sink);
    sqlite3_finalize(range);
    sqlite3_close(db);
    return sink;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    std::printf("generating %d chats, %d messages, %d occurrences…\n", kChats, kMessages, kOccurrences);
    std::fflush(stdout);
    generateMessages(IMessageSource::path());
    generateCalendar(CalendarSource::path());

    Contacts contacts;
    const qint64 last = IMessageSource::collect(0, std::nullopt, contacts, false).maxRowID;
    if (last != kMessages)
        qFatal("unexpected message count %lld", last);

    const double idle = bestMilliseconds(kRepeats, 
        [&] { benchmark::DoNotOptimize(IMessageSource::collect(last, std::nullopt, contacts).threads.size()); });
    const double idleFloor =
        bestMilliseconds(kRepeats, [&] { benchmark::DoNotOptimize(messagesFloor(IMessageSource::path(), last)); });

    const auto changed = IMessageSource::collect(last - kChanged, std::nullopt, contacts);
    if (changed.threads.size() != kChanged)
        qFatal("expected %d changed chats, read %lld", kChanged, qint64(changed.threads.size()));
    const double fifty = bestMilliseconds(kRepeats, [&] {
        benchmark::DoNotOptimize(IMessageSource::collect(last - kChanged, std::nullopt, contacts).threads.size());
    });
    const double fiftyFloor =
        bestMilliseconds(kRepeats, [&] { benchmark::DoNotOptimize(messagesFloor(IMessageSource::path(), last - kChanged)); });

    const ManualClock clock(QDateTime::fromMSecsSinceEpoch(qint64((kReferenceEpoch + kNow) * 1000), Qt::UTC));
    const qsizetype events = CalendarSource::upcoming(36, std::nullopt, clock).size();
    const double calendar =
        bestMilliseconds(kRepeats, [&] { benchmark::DoNotOptimize(CalendarSource::upcoming(36, std::nullopt, clock).size()); });
    const double calendarFloorMs =
        bestMilliseconds(kRepeats, [&] { benchmark::DoNotOptimize(calendarFloor(CalendarSource::path())); });

    reportMilliseconds("collect, nothing new", idle, idleFloor);
    reportMilliseconds("collect, 50 changed chats", fifty, fiftyFloor);
    std::printf("%-34s %lld events\n", "upcoming(36 h)", qint64(events));
    reportMilliseconds("upcoming(36 h)", calendar, calendarFloorMs);
    return 0;
}
