// The Calendar reader against fixture Calendar.sqlitedb files with and without the optional columns.
#include "Corvick/Readers/CalendarSource.hpp"
#include "SourceFixtures.hpp"

#include <QFile>

namespace CalendarSourceTestsFile {
namespace {

using namespace Corvick;
using namespace CorvickTest;

constexpr qint64 kReferenceEpoch = 978'307'200;
// Noon UTC on a Wednesday, as seconds since 2001.
const QDateTime kNoon = QDateTime::fromString(QStringLiteral("2026-03-04T12:00:00Z"), Qt::ISODate);

double at(const QDateTime &instant)
{
    return double(instant.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceEpoch);
}
double hoursFromNoon(double hours)
{
    return at(kNoon) + hours * 3600;
}

class CalendarSourceTest : public HomeTest
{
protected:
    QList<Event> upcoming(double hours = 36, const std::optional<QDateTime> &since = std::nullopt)
    {
        return CalendarSource::upcoming(hours, since, clock);
    }
    QStringList titles(const QList<Event> &events)
    {
        QStringList out;
        for (const Event &event : events)
            out.append(event.title);
        return out;
    }
    ManualClock clock{kNoon};
};

TEST_F(CalendarSourceTest, EventFieldsAndFilters)
{
    CalendarDb db(path());
    const qint64 work = db.calendar(QStringLiteral("Work"));
    const qint64 office = db.location(QStringLiteral("12 Elm St"));
    const double start = hoursFromNoon(2);
    const qint64 visit = db.item({.calendar = work,
                                  .summary = QStringLiteral("Site visit"),
                                  .start = start,
                                  .end = start + 3600,
                                  .attendees = qint64(1),
                                  .conference = QStringLiteral("https://meet.example/abc"),
                                  .description = QString(800, u'd'),
                                  .location = office});
    db.occurrence(visit, start, start + 3600);
    // Left out: a skipped calendar, an all-day event, a cancelled one, a hidden one, an occurrence
    // with a reminder date, and an occurrence event id that is not an integer.
    const auto add = [&](const QString &calendar, CalendarDb::Item item, Cell reminder = nullptr) {
        item.calendar = db.calendar(calendar);
        item.start = start;
        db.occurrence(db.item(item), start, start + 60, reminder);
    };
    add(QStringLiteral("Birthdays"), {.summary = QStringLiteral("birthday")});
    add(QStringLiteral("US Holidays"), {.summary = QStringLiteral("holiday")});
    add(QStringLiteral("birthdays"), {.summary = QStringLiteral("lower-case calendar title")});
    add(QStringLiteral("Work"), {.summary = QStringLiteral("all day"), .allDay = qint64(1)});
    add(QStringLiteral("Work"), {.summary = QStringLiteral("cancelled"), .status = qint64(3)});
    add(QStringLiteral("Work"), {.summary = QStringLiteral("tentative"), .status = qint64(1)});
    add(QStringLiteral("Work"), {.summary = QStringLiteral("hidden"), .hidden = qint64(1)});
    add(QStringLiteral("Work"), {.summary = QStringLiteral("reminded")}, start);
    const qint64 textKey = db.item({.calendar = work, .summary = QStringLiteral("text key")});
    db.run("INSERT INTO OccurrenceCache (event_id, occurrence_start_date, occurrence_end_date) VALUES (?, ?, ?)",
           {QString::number(textKey), start, start + 60});

    const QList<Event> events = upcoming();
    EXPECT_EQ(titles(events), (QStringList{"Site visit", "lower-case calendar title", "tentative"}));
    ASSERT_FALSE(events.isEmpty());
    const Event &event = events.first();
    EXPECT_EQ(event.id, QStringLiteral("cal:%1").arg(visit));
    EXPECT_EQ(event.start, kNoon.addSecs(2 * 3600));
    EXPECT_EQ(event.end, kNoon.addSecs(3 * 3600));
    EXPECT_EQ(event.calendar, QStringLiteral("Work"));
    EXPECT_EQ(event.location, QStringLiteral("12 Elm St"));
    EXPECT_EQ(event.notes, QString(500, u'd'));
    EXPECT_TRUE(event.hasAttendees);
    EXPECT_EQ(event.conferenceURL, QStringLiteral("https://meet.example/abc"));
    EXPECT_EQ(events[1].location, QString());
    EXPECT_EQ(events[1].notes, QString());
    EXPECT_FALSE(events[1].hasAttendees);
}

TEST_F(CalendarSourceTest, StartEndAndWrongStorageClasses)
{
    CalendarDb db(path());
    const qint64 work = db.calendar(QStringLiteral("Work"));
    const double start = hoursFromNoon(1);
    const struct
    {
        const char *name;
        CalendarDb::Item item;
        Cell occurrenceStart;
        Cell occurrenceEnd;
        double expectedStart;
        double expectedEnd;
    } cases[] = {
        {"stored end", {.start = start, .end = start + 60}, start, start + 7200, start, start + 7200},
        {"no end: the event's length",
         {.start = start - 100, .end = start + 5300},
         start,
         nullptr,
         start,
         start + 5400},
        {"no end: at least 30 minutes", {.start = start, .end = start + 60}, start, nullptr, start, start + 1800},
        {"no end, no event times", {}, start, nullptr, start, start + 1800},
        {"TEXT end counts as none",
         {.start = start, .end = start + 3600},
         start,
         QStringLiteral("later"),
         start,
         start + 3600},
        {"integer start",
         {.start = start, .end = start + 3600},
         qint64(start),
         qint64(start) + 60,
         double(qint64(start)),
         double(qint64(start)) + 60},
    };
    for (const auto &c : cases) {
        CalendarDb::Item item = c.item;
        item.calendar = work;
        item.summary = QString::fromUtf8(c.name);
        db.occurrence(db.item(item), c.occurrenceStart, c.occurrenceEnd);
    }
    // Wrong storage classes: TEXT summary, REAL has_attendees, BLOB calendar title.
    const qint64 odd = db.item({.calendar = db.calendar(QStringLiteral("x")),
                                .summary = qint64(7),
                                .attendees = 1.0,
                                .location = db.location(QStringLiteral("y"))});
    db.run("UPDATE Calendar SET title = ? WHERE title = 'x'", {QByteArray("Birthdays")});
    db.occurrence(odd, start + 1, start + 2);

    const QList<Event> events = upcoming();
    ASSERT_EQ(events.size(), std::size(cases) + 1);
    for (const auto &c : cases) {
        const auto found = std::find_if(events.cbegin(), events.cend(),
                                        [&](const Event &e) { return e.title == QString::fromUtf8(c.name); });
        ASSERT_NE(found, events.cend()) << c.name;
        EXPECT_EQ(found->start.toMSecsSinceEpoch(), qint64((c.expectedStart + kReferenceEpoch) * 1000)) << c.name;
        EXPECT_EQ(found->end.toMSecsSinceEpoch(), qint64((c.expectedEnd + kReferenceEpoch) * 1000)) << c.name;
    }
    const Event &last = events.last();
    EXPECT_EQ(last.title, QStringLiteral("(no title)"));
    EXPECT_FALSE(last.hasAttendees);
    EXPECT_EQ(last.calendar, QString()); // a BLOB title is no title, so it is not skipped either
    EXPECT_EQ(last.location, QStringLiteral("y"));
}

TEST_F(CalendarSourceTest, TheWindowAroundNow)
{
    CalendarDb db(path());
    const qint64 work = db.calendar(QStringLiteral("Work"));
    const struct
    {
        const char *name;
        double hours;
    } cases[] = {
        {"before the hour ago", -1 - 1.0 / 3600}, {"an hour ago", -1}, {"now", 0}, {"midnight after tomorrow", 36},
        {"a second later", 36 + 1.0 / 3600},
    };
    for (const auto &c : cases) {
        const double start = hoursFromNoon(c.hours);
        db.occurrence(db.item({.calendar = work, .summary = QString::fromUtf8(c.name), .start = start}), start,
                      start + 60);
    }
    // At noon, 36 hours: from 11:00 today to 00:00 at the end of the following day.
    EXPECT_EQ(titles(upcoming()), (QStringList{"an hour ago", "now", "midnight after tomorrow"}));
    // A start time and no hours: from that time until now.
    EXPECT_EQ(titles(upcoming(0, kNoon.addSecs(-2 * 3600))),
              (QStringList{"before the hour ago", "an hour ago", "now"}));
}

TEST_F(CalendarSourceTest, OccurrenceIdentifiersAcrossSchemas)
{
    const double start = hoursFromNoon(3);
    const double moved = hoursFromNoon(-24);
    const struct
    {
        const char *name;
        CalendarSchema schema;
        bool repeats;
        Cell original;  // the OccurrenceCache column, when the schema has one
        Cell origItem;  // CalendarItem.orig_item_id
        Cell origDate;  // CalendarItem.orig_date
        const char *id; // %1 is the event row, %2 the whole seconds of the start, %3 of the moved date
    } cases[] = {
        {"no optional columns, single", {}, false, nullptr, nullptr, nullptr, "cal:%1"},
        {"no optional columns, repeating", {}, true, nullptr, nullptr, nullptr, "cal:%1:%2"},
        {"original start column",
         {.originalColumn = "original_start_date"},
         false,
         moved,
         nullptr,
         nullptr,
         "cal:%1:%3"},
        {"original date column", {.originalColumn = "original_date"}, true, moved, nullptr, nullptr, "cal:%1:%3"},
        {"occurrence date column, zero",
         {.originalColumn = "occurrence_date"},
         true,
         qint64(0),
         nullptr,
         nullptr,
         "cal:%1:%2"},
        {"item original date wins",
         {.originalColumn = "original_start_date", .origItem = true},
         false,
         start,
         qint64(0),
         moved,
         "cal:%1:%3"},
        {"item original zero falls back",
         {.originalColumn = "original_start_date", .origItem = true},
         false,
         moved,
         nullptr,
         qint64(0),
         "cal:%1:%3"},
        {"detached occurrence keeps its series key",
         {.origItem = true},
         false,
         nullptr,
         qint64(9000),
         moved,
         "cal:9000:%3"},
    };
    for (const auto &c : cases) {
        QFile::remove(CalendarDb::pathUnder(path()));
        CalendarDb db(path(), c.schema);
        const qint64 work = db.calendar(QStringLiteral("Work"));
        const qint64 event = db.item({.calendar = work,
                                      .start = start,
                                      .recurrences = qint64(c.repeats ? 1 : 0),
                                      .origItem = c.origItem,
                                      .origDate = c.origDate});
        db.occurrence(event, start, start + 60, nullptr, c.original);
        // The same occurrence twice (a row per attendee, say) gives one event.
        db.occurrence(event, start, start + 60, nullptr, c.original);
        const QList<Event> events = upcoming();
        ASSERT_EQ(events.size(), 1) << c.name;
        QString expected = QString::fromUtf8(c.id);
        expected.replace(QStringLiteral("%1"), QString::number(event))
            .replace(QStringLiteral("%2"), QString::number(qint64(start)))
            .replace(QStringLiteral("%3"), QString::number(qint64(moved)));
        EXPECT_EQ(events.first().id, expected) << c.name;
    }
}

// Older macOS and iOS databases keep no reminder date on OccurrenceCache (there it holds day,
// event_id, calendar_id, store_id, occurrence_date and the start and end dates): their events are read.
TEST_F(CalendarSourceTest, OccurrencesWithoutReminderColumn)
{
    CalendarDb db(path(), {.originalColumn = "occurrence_date", .reminders = false});
    const qint64 work = db.calendar(QStringLiteral("Work"));
    const double start = hoursFromNoon(2);
    const qint64 visit = db.item({.calendar = work, .summary = QStringLiteral("Site visit"), .start = start});
    db.occurrence(visit, start, start + 3600, nullptr, start);
    const qint64 later = db.item({.calendar = work, .summary = QStringLiteral("Closing"), .start = start + 7200});
    db.occurrence(later, start + 7200, start + 9000, nullptr, start + 7200);

    const QList<Event> events = upcoming();
    EXPECT_EQ(titles(events), (QStringList{"Site visit", "Closing"}));
}

// Calendar.sqlitedb as Calendar has laid it out: the published iOS 10 era tables (a "conference"
// column but no conference_url on the event, no reminder date on the occurrences) and a newer
// layout with both. A column a version lacks reads as absent.
TEST_F(CalendarSourceTest, PublishedCalendarDatabaseVersions)
{
    const QByteArray item =
        "summary TEXT, location_id INTEGER, description TEXT, start_date REAL, start_tz TEXT, end_date REAL, all_day "
        "INTEGER, calendar_id INTEGER, orig_item_id INTEGER, orig_date REAL, organizer_id INTEGER, self_attendee_id "
        "INTEGER, status INTEGER, invitation_status INTEGER, availability INTEGER, privacy_level INTEGER, url TEXT, "
        "last_modified REAL, sequence_num INTEGER, birthday_id INTEGER, modified_properties INTEGER, "
        "external_tracking_status INTEGER, external_id TEXT, external_mod_tag TEXT, unique_identifier TEXT, "
        "external_schedule_id TEXT, external_rep BLOB, response_comment TEXT, hidden INTEGER, has_recurrences "
        "INTEGER, has_attendees INTEGER, UUID TEXT, entity_type INTEGER, priority INTEGER, due_date REAL, due_tz "
        "TEXT, due_all_day INTEGER, completion_date REAL, creation_date REAL, conference TEXT, display_order "
        "INTEGER, created_by_id INTEGER, modified_by_id INTEGER, shared_item_created_date REAL, "
        "shared_item_created_tz TEXT, shared_item_modified_date REAL, shared_item_modified_tz TEXT, "
        "invitation_changed_properties INTEGER, default_alarm_removed INTEGER, phantom_master INTEGER";
    const QByteArray occurrence = "day REAL, event_id INTEGER, calendar_id INTEGER, store_id INTEGER, occurrence_date "
                                  "REAL, occurrence_start_date REAL, occurrence_end_date REAL";
    const struct
    {
        const char *name;
        QByteArray itemColumns;
        QByteArray occurrenceColumns;
        const char *conference; // the event's conference_url, where the layout has it
    } layouts[] = {
        {"iOS 10 era", item, occurrence, nullptr},
        {"with conference_url and reminder dates", item + ", conference_url TEXT",
         occurrence + ", next_reminder_date REAL", "https://meet.example/abc"},
    };
    const double start = hoursFromNoon(2);
    for (const auto &layout : layouts) {
        const QString file = CalendarDb::pathUnder(path());
        QFile::remove(file);
        {
            FixtureDb db(file);
            db.exec(("CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, " + layout.itemColumns +
                     ");CREATE TABLE OccurrenceCache (" + layout.occurrenceColumns + ");")
                        .constData());
            db.exec("CREATE TABLE Calendar (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT);"
                    "CREATE TABLE Location (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, latitude INTEGER, "
                    "longitude INTEGER, address_book_id TEXT, radius INTEGER, item_owner_id INTEGER, alarm_owner_id "
                    "INTEGER);"
                    "INSERT INTO Calendar (title) VALUES ('Work');"
                    "INSERT INTO Location (title) VALUES ('12 Elm St');");
            const qint64 event =
                db.run("INSERT INTO CalendarItem (summary, location_id, start_date, end_date, all_day, calendar_id, "
                       "hidden, has_recurrences, has_attendees) VALUES ('Site visit', 1, ?, ?, 0, 1, 0, 0, 1)",
                       {start, start + 3600});
            if (layout.conference)
                db.run("UPDATE CalendarItem SET conference_url = ?", {QString::fromUtf8(layout.conference)});
            db.run("INSERT INTO OccurrenceCache (day, event_id, calendar_id, store_id, occurrence_date, "
                   "occurrence_start_date, occurrence_end_date) VALUES (?, ?, 1, 1, ?, ?, ?)",
                   {start, event, start, start, start + 3600});
        }
        const QList<Event> events = upcoming();
        ASSERT_EQ(events.size(), 1) << layout.name;
        EXPECT_EQ(events[0].title, QStringLiteral("Site visit")) << layout.name;
        EXPECT_EQ(events[0].location, QStringLiteral("12 Elm St")) << layout.name;
        EXPECT_TRUE(events[0].hasAttendees) << layout.name;
        EXPECT_EQ(events[0].conferenceURL, QString::fromUtf8(layout.conference ? layout.conference : ""))
            << layout.name;
        EXPECT_EQ(events[0].end, kNoon.addSecs(3 * 3600)) << layout.name;
    }
}

// OccurrenceCache as Calendar on macOS writes it: the first row of an occurrence keeps its start in
// occurrence_date with occurrence_start_date NULL (Calendar's own queries select
// "occurrence_start_date IS NULL AND occurrence_date >= ?"; a measured database had 2,283 of 2,298
// rows so), and a meeting past midnight has a continuation row whose occurrence_date is the next day
// and whose occurrence_start_date is the meeting's start. Some databases fill every column.
TEST_F(CalendarSourceTest, EveryOccurrenceOnceFromTheColumnThatHoldsItsStart)
{
    const struct
    {
        const char *name;
        bool firstRowsFilled;
    } shapes[] = {{"first rows NULL, as Calendar writes them", false}, {"every column filled", true}};
    const double morning = hoursFromNoon(-0.5);
    const double late = hoursFromNoon(11);     // 23:00
    const double midnight = hoursFromNoon(12); // the continuation row's day
    const double weekly = hoursFromNoon(22);
    for (const auto &shape : shapes) {
        QFile::remove(CalendarDb::pathUnder(path()));
        CalendarDb db(path(), {.originalColumn = "occurrence_date"});
        const qint64 work = db.calendar(QStringLiteral("Work"));
        const auto first = [&](qint64 event, double start, double end) {
            db.run("INSERT INTO OccurrenceCache (event_id, occurrence_date, occurrence_start_date, "
                   "occurrence_end_date) VALUES (?, ?, ?, ?)",
                   {event, start, shape.firstRowsFilled ? Cell(start) : Cell(nullptr), end});
        };
        const qint64 standup = db.item({.calendar = work, .summary = QStringLiteral("Standup"), .start = morning});
        first(standup, morning, morning + 900);
        const qint64 overnight =
            db.item({.calendar = work, .summary = QStringLiteral("Pour overnight"), .start = late});
        first(overnight, late, late + 4 * 3600);
        db.run("INSERT INTO OccurrenceCache (event_id, occurrence_date, occurrence_start_date, occurrence_end_date) "
               "VALUES (?, ?, ?, ?)",
               {overnight, midnight, late, late + 4 * 3600});
        const qint64 review =
            db.item({.calendar = work, .summary = QStringLiteral("Review"), .start = weekly, .recurrences = qint64(1)});
        first(review, weekly, weekly + 1800);

        const QList<Event> events = upcoming();
        EXPECT_EQ(titles(events), (QStringList{"Standup", "Pour overnight", "Review"})) << shape.name;
        if (events.size() != 3)
            continue;
        EXPECT_EQ(events[0].start, kNoon.addSecs(-1800)) << shape.name;
        EXPECT_EQ(events[1].start, kNoon.addSecs(11 * 3600)) << shape.name;
        EXPECT_EQ(events[1].end, kNoon.addSecs(15 * 3600)) << shape.name;
        EXPECT_EQ(events[2].id, QStringLiteral("cal:%1:%2").arg(review).arg(qint64(weekly))) << shape.name;
    }
}

// An invitation the owner declined stays in Calendar's database; his attendee row
// (CalendarItem.self_attendee_id) says so with Participant.status 2, as readers of Calendar.sqlitedb
// publish it (0 needs action, 1 accepted, 2 declined, 3 tentative; Calendar hides such events unless
// "Show Declined Events" is on). Every other answer, and no attendee row at all, is a meeting.
TEST_F(CalendarSourceTest, DeclinedInvitationsAreNoMeetings)
{
    CalendarDb db(path(), {.attendees = true});
    const qint64 work = db.calendar(QStringLiteral("Work"));
    const double start = hoursFromNoon(3);
    const struct
    {
        const char *title;
        std::optional<qint64> answer;
    } invitations[] = {
        {"Vendor demo", 2}, {"Crew sync", 1}, {"Supplier call", 0}, {"Tile review", 3}, {"Own event", std::nullopt}};
    for (const auto &invitation : invitations) {
        const qint64 event = db.item({.calendar = work,
                                      .summary = QString::fromUtf8(invitation.title),
                                      .start = start,
                                      .end = start + 3600,
                                      .attendees = qint64(invitation.answer ? 1 : 0)});
        if (invitation.answer)
            db.ownAnswer(event, *invitation.answer);
        db.occurrence(event, start, start + 3600);
    }
    // An attendee id whose row is gone reads as no answer.
    const qint64 dangling = db.item({.calendar = work, .summary = QStringLiteral("Dangling"), .start = start});
    db.run("UPDATE CalendarItem SET self_attendee_id = 99 WHERE ROWID = ?", {dangling});
    db.occurrence(dangling, start, start + 3600);

    QStringList read = titles(upcoming());
    read.sort();
    EXPECT_EQ(read, (QStringList{"Crew sync", "Dangling", "Own event", "Supplier call", "Tile review"}));
}

TEST_F(CalendarSourceTest, Failures)
{
    const QString file = CalendarDb::pathUnder(path());
    const auto message = [&] { return errorOf<CorvickError>([&] { (void)upcoming(); }); };
    EXPECT_EQ(message(), file + QStringLiteral(": file not found"));
    {
        CalendarDb db(path(), {.recurrences = false});
    }
    EXPECT_EQ(message(), QStringLiteral("Calendar recurrence schema isn't supported."));
    QFile::remove(file);
    {
        CalendarDb db(path());
        db.exec("DROP TABLE Location");
    }
    EXPECT_EQ(message(), QStringLiteral("no such table: Location"));
    QFile::remove(file);
    ASSERT_TRUE(writeFile(file, QByteArray(4096, 'x')));
    EXPECT_EQ(message(), QStringLiteral("file is not a database"));
    // An empty file is a database without tables: Calendar has not written it yet.
    QFile::remove(file);
    ASSERT_TRUE(writeFile(file, QByteArray()));
    EXPECT_EQ(message(), QStringLiteral("Calendar hasn't written its events yet; the next check reads them again."));
}

} // namespace
} // namespace CalendarSourceTestsFile
