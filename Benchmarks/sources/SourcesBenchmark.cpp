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
#include "Support/MessagesDatabase.hpp"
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
    generateMessages(IMessageSource::path(), {kChats, kMessages, kChanged});
    generateCalendar(CalendarSource::path());

    Contacts contacts;
    const qint64 last = IMessageSource::collect(0, std::nullopt, contacts, false).maxRowID;
    if (last != kMessages)
        qFatal("unexpected message count %lld", last);

    const double idle = bestMilliseconds(kRepeats, [&] {
        benchmark::DoNotOptimize(IMessageSource::collect(last, std::nullopt, contacts).threads.size());
    });
    const double idleFloor =
        bestMilliseconds(kRepeats, [&] { benchmark::DoNotOptimize(messagesFloor(IMessageSource::path(), last)); });

    const auto changed = IMessageSource::collect(last - kChanged, std::nullopt, contacts);
    if (changed.threads.size() != kChanged)
        qFatal("expected %d changed chats, read %lld", kChanged, qint64(changed.threads.size()));
    const double fifty = bestMilliseconds(kRepeats, [&] {
        benchmark::DoNotOptimize(IMessageSource::collect(last - kChanged, std::nullopt, contacts).threads.size());
    });
    const double fiftyFloor = bestMilliseconds(
        kRepeats, [&] { benchmark::DoNotOptimize(messagesFloor(IMessageSource::path(), last - kChanged)); });

    const ManualClock clock(QDateTime::fromMSecsSinceEpoch(qint64((kReferenceEpoch + kNow) * 1000), Qt::UTC));
    const qsizetype events = CalendarSource::upcoming(36, std::nullopt, clock).size();
    const double calendar = bestMilliseconds(
        kRepeats, [&] { benchmark::DoNotOptimize(CalendarSource::upcoming(36, std::nullopt, clock).size()); });
    const double calendarFloorMs =
        bestMilliseconds(kRepeats, [&] { benchmark::DoNotOptimize(calendarFloor(CalendarSource::path())); });

    reportMilliseconds("collect, nothing new", idle, idleFloor);
    reportMilliseconds("collect, 50 changed chats", fifty, fiftyFloor);
    std::printf("%-34s %lld events\n", "upcoming(36 h)", qint64(events));
    reportMilliseconds("upcoming(36 h)", calendar, calendarFloorMs);
    return 0;
}
