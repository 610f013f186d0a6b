// Fixture databases with the table layouts of the Messages, Contacts and Calendar applications,
// written with the SQLite C API under a temporary home folder that each test sets and restores.
#pragma once

#include "TestSupport/TestSupport.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <sqlite3.h>
#include <stdexcept>
#include <variant>

namespace CorvickTest {

// One value bound into a fixture row, with the storage class it is stored as.
using Cell = std::variant<std::nullptr_t, qint64, double, QString, QByteArray>;

inline Cell text(const char *value)
{
    return QString::fromUtf8(value);
}

// The sentence of the error `work` throws, or "no error".
template <typename Error, typename Work> QString errorOf(Work &&work)
{
    try {
        work();
    } catch (const Error &error) {
        return error.message();
    }
    return QStringLiteral("no error");
}

// A read-write connection for building a fixture; throws on any SQLite failure.
class FixtureDb
{
public:
    explicit FixtureDb(const QString &path, bool wal = false)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK)
            fail();
        // Fixtures need no durability, and a sync per row makes big ones slow.
        exec("PRAGMA synchronous = OFF");
        if (wal) {
            exec("PRAGMA journal_mode = WAL");
            // Rows stay in the -wal file until this connection says otherwise.
            exec("PRAGMA wal_autocheckpoint = 0");
        }
    }
    FixtureDb(const FixtureDb &) = delete;
    FixtureDb &operator=(const FixtureDb &) = delete;
    ~FixtureDb() { sqlite3_close(m_db); }

    void exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }

    // Runs one statement with bound cells and returns the last inserted row number.
    qint64 run(const char *sql, const QList<Cell> &cells)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            fail();
        int position = 1;
        for (const Cell &cell : cells) {
            if (const auto *integer = std::get_if<qint64>(&cell)) {
                sqlite3_bind_int64(statement, position, *integer);
            } else if (const auto *real = std::get_if<double>(&cell)) {
                sqlite3_bind_double(statement, position, *real);
            } else if (const auto *string = std::get_if<QString>(&cell)) {
                const QByteArray utf8 = string->toUtf8();
                sqlite3_bind_text(statement, position, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            } else if (const auto *bytes = std::get_if<QByteArray>(&cell)) {
                sqlite3_bind_blob(statement, position, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(statement, position);
            }
            ++position;
        }
        const int rc = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            fail();
        return sqlite3_last_insert_rowid(m_db);
    }

    [[nodiscard]] sqlite3 *handle() const { return m_db; }

private:
    [[noreturn]] void fail() { throw std::runtime_error(sqlite3_errmsg(m_db)); }
    sqlite3 *m_db = nullptr;
};

// A test whose HOME is its temporary folder; the real home is never touched.
class HomeTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        m_hadHome = qEnvironmentVariableIsSet("HOME");
        m_home = qgetenv("HOME");
        qputenv("HOME", path().toUtf8());
    }
    void TearDown() override
    {
        if (m_hadHome)
            qputenv("HOME", m_home);
        else
            qunsetenv("HOME");
    }
    [[nodiscard]] QString home(const QString &relative) const { return path() + relative; }

private:
    bool m_hadHome = false;
    QByteArray m_home;
};

// chat.db with the tables and columns the reader and the sender use.
class MessagesDb : public FixtureDb
{
public:
    static QString pathUnder(const QString &home) { return home + QStringLiteral("/Library/Messages/chat.db"); }

    explicit MessagesDb(const QString &home, bool wal = false)
        : FixtureDb(pathUnder(home), wal)
    {
        // Value columns carry no declared type, so a test can store any storage class in them
        // (an INTEGER column would turn 43.0 or "22" into integers).
        exec("CREATE TABLE IF NOT EXISTS message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid, text, "
             "attributedBody, handle_id DEFAULT 0, is_from_me DEFAULT 0, date, cache_has_attachments DEFAULT 0, "
             "error DEFAULT 0, is_sent DEFAULT 0, associated_message_type DEFAULT 0, item_type DEFAULT 0);"
             "CREATE TABLE IF NOT EXISTS chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid, chat_identifier, "
             "display_name, style);"
             "CREATE TABLE IF NOT EXISTS chat_message_join (chat_id INTEGER, message_id INTEGER);"
             "CREATE TABLE IF NOT EXISTS chat_handle_join (chat_id INTEGER, handle_id INTEGER);"
             "CREATE TABLE IF NOT EXISTS handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, id);");
    }

    qint64 chat(const QString &identifier, Cell style = qint64(45), Cell displayName = nullptr, Cell guid = nullptr)
    {
        if (std::holds_alternative<std::nullptr_t>(guid))
            guid = QStringLiteral("iMessage;-;") + identifier;
        return run("INSERT INTO chat (guid, chat_identifier, display_name, style) VALUES (?, ?, ?, ?)",
                   {guid, identifier, displayName, style});
    }

    // A handle, joined to `chat` as a participant when given.
    qint64 handle(const QString &id, qint64 chat = 0)
    {
        const qint64 row = run("INSERT INTO handle (id) VALUES (?)", {id});
        if (chat)
            run("INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?, ?)", {chat, row});
        return row;
    }

    struct Message
    {
        qint64 chat = 0;
        Cell text = QStringLiteral("hi");
        Cell attributedBody = nullptr;
        Cell date = qint64(0);
        Cell fromMe = qint64(0);
        qint64 handle = 0;
        Cell attachments = qint64(0);
        Cell error = qint64(0);
        Cell isSent = qint64(0);
        qint64 associatedType = 0;
        qint64 itemType = 0;
        Cell guid = nullptr;
    };

    // The message row, joined to its chat; returns its ROWID.
    qint64 message(const Message &m)
    {
        const qint64 row =
            run("INSERT INTO message (guid, text, attributedBody, handle_id, is_from_me, date, cache_has_attachments, "
                "error, is_sent, associated_message_type, item_type) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {m.guid, m.text, m.attributedBody, m.handle, m.fromMe, m.date, m.attachments, m.error, m.isSent,
                 m.associatedType, m.itemType});
        run("INSERT INTO chat_message_join (chat_id, message_id) VALUES (?, ?)", {m.chat, row});
        return row;
    }
};

// One Contacts database: the main one (`source` empty) or one account's under "Sources/<source>".
class ContactsDb : public FixtureDb
{
public:
    static QString pathUnder(const QString &home, const QString &source = {})
    {
        const QString base = home + QStringLiteral("/Library/Application Support/AddressBook");
        return (source.isEmpty() ? base : base + QStringLiteral("/Sources/") + source) +
               QStringLiteral("/AddressBook-v22.abcddb");
    }

    explicit ContactsDb(const QString &home, const QString &source = {}, bool withEmailTable = true)
        : FixtureDb(pathUnder(home, source))
    {
        exec("CREATE TABLE IF NOT EXISTS ZABCDRECORD (Z_PK INTEGER PRIMARY KEY, ZFIRSTNAME, ZLASTNAME, ZORGANIZATION);"
             "CREATE TABLE IF NOT EXISTS ZABCDPHONENUMBER (ZOWNER INTEGER, ZFULLNUMBER);");
        if (withEmailTable)
            exec("CREATE TABLE IF NOT EXISTS ZABCDEMAILADDRESS (ZOWNER INTEGER, ZADDRESS);");
    }

    // A card with its phone numbers and addresses.
    qint64 card(Cell first, Cell last, Cell organization, std::initializer_list<Cell> phones,
                std::initializer_list<Cell> emails = {})
    {
        const qint64 owner = run("INSERT INTO ZABCDRECORD (ZFIRSTNAME, ZLASTNAME, ZORGANIZATION) VALUES (?, ?, ?)",
                                 {first, last, organization});
        for (const Cell &phone : phones)
            run("INSERT INTO ZABCDPHONENUMBER (ZOWNER, ZFULLNUMBER) VALUES (?, ?)", {owner, phone});
        for (const Cell &email : emails)
            run("INSERT INTO ZABCDEMAILADDRESS (ZOWNER, ZADDRESS) VALUES (?, ?)", {owner, email});
        return owner;
    }
};

// Which optional columns a fixture Calendar database has.
struct CalendarSchema
{
    const char *originalColumn = nullptr; // "original_start_date", "original_date" or "occurrence_date"
    bool origItem = false;                // CalendarItem.orig_item_id and orig_date
    bool recurrences = true;              // CalendarItem.has_recurrences
    bool reminders = true;                // OccurrenceCache.next_reminder_date (older schemas lack it)
    bool attendees = false;               // CalendarItem.self_attendee_id and the Participant table
};

// Calendar.sqlitedb; the optional columns are added only when asked for.
class CalendarDb : public FixtureDb
{
public:
    static QString pathUnder(const QString &home)
    {
        return home + QStringLiteral("/Library/Group Containers/group.com.apple.calendar/Calendar.sqlitedb");
    }

    explicit CalendarDb(const QString &home, CalendarSchema schema = {})
        : FixtureDb(pathUnder(home))
    {
        QByteArray occurrence = "CREATE TABLE OccurrenceCache (event_id, occurrence_start_date, occurrence_end_date";
        if (schema.reminders)
            occurrence += ", next_reminder_date";
        if (schema.originalColumn)
            occurrence += QByteArray(", ") + schema.originalColumn;
        exec(occurrence + ")");
        QByteArray item = "CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY, summary, start_date, end_date, "
                          "has_attendees, conference_url, description, location_id, calendar_id, "
                          "all_day DEFAULT 0, status, hidden";
        if (schema.recurrences)
            item += ", has_recurrences DEFAULT 0";
        if (schema.origItem)
            item += ", orig_item_id, orig_date";
        if (schema.attendees)
            item += ", self_attendee_id";
        exec(item + ")");
        // The attendee rows as Calendar keeps them: the event they belong to (owner_id), attendee or
        // organizer (entity_type 7 or 8) and the answer (status: 0 needs action, 1 accepted,
        // 2 declined, 3 tentative).
        if (schema.attendees)
            exec("CREATE TABLE Participant (ROWID INTEGER PRIMARY KEY, entity_type INTEGER, type INTEGER, status "
                 "INTEGER, pending_status INTEGER, role INTEGER, identity_id INTEGER, owner_id INTEGER, email TEXT)");
        exec("CREATE TABLE Calendar (ROWID INTEGER PRIMARY KEY, title);"
             "CREATE TABLE Location (ROWID INTEGER PRIMARY KEY, title);");
        m_schema = schema;
    }

    void exec(const QByteArray &sql) { FixtureDb::exec(sql.constData()); }
    using FixtureDb::exec;

    qint64 calendar(const QString &title) { return run("INSERT INTO Calendar (title) VALUES (?)", {title}); }
    qint64 location(const QString &title) { return run("INSERT INTO Location (title) VALUES (?)", {title}); }

    struct Item
    {
        qint64 calendar = 0;
        Cell summary = QStringLiteral("Site visit");
        Cell start = nullptr;
        Cell end = nullptr;
        Cell attendees = qint64(0);
        Cell conference = nullptr;
        Cell description = nullptr;
        Cell location = nullptr;
        Cell allDay = qint64(0);
        Cell status = nullptr;
        Cell hidden = nullptr;
        Cell recurrences = qint64(0);
        Cell origItem = nullptr;
        Cell origDate = nullptr;
    };

    qint64 item(const Item &i)
    {
        if (m_schema.origItem)
            return run("INSERT INTO CalendarItem (summary, start_date, end_date, has_attendees, conference_url, "
                       "description, location_id, calendar_id, all_day, status, hidden, has_recurrences, "
                       "orig_item_id, orig_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {i.summary, i.start, i.end, i.attendees, i.conference, i.description, i.location, i.calendar,
                        i.allDay, i.status, i.hidden, i.recurrences, i.origItem, i.origDate});
        if (m_schema.recurrences)
            return run("INSERT INTO CalendarItem (summary, start_date, end_date, has_attendees, conference_url, "
                       "description, location_id, calendar_id, all_day, status, hidden, has_recurrences) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {i.summary, i.start, i.end, i.attendees, i.conference, i.description, i.location, i.calendar,
                        i.allDay, i.status, i.hidden, i.recurrences});
        return run("INSERT INTO CalendarItem (summary, start_date, end_date, has_attendees, conference_url, "
                   "description, location_id, calendar_id, all_day, status, hidden) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {i.summary, i.start, i.end, i.attendees, i.conference, i.description, i.location, i.calendar,
                    i.allDay, i.status, i.hidden});
    }

    // The owner's own attendee row of `event`, with its answer.
    void ownAnswer(qint64 event, Cell status)
    {
        const qint64 row =
            run("INSERT INTO Participant (entity_type, type, status, pending_status, role, identity_id, owner_id, "
                "email) VALUES (7, 1, ?, 0, 1, 1, ?, 'sam@example.com')",
                {status, event});
        run("UPDATE CalendarItem SET self_attendee_id = ? WHERE ROWID = ?", {row, event});
    }

    void occurrence(qint64 event, Cell start, Cell end, Cell reminder = nullptr, Cell original = nullptr)
    {
        QByteArray columns = "event_id, occurrence_start_date, occurrence_end_date";
        QByteArray marks = "?, ?, ?";
        QList<Cell> values{event, start, end};
        if (m_schema.reminders) {
            columns += ", next_reminder_date";
            marks += ", ?";
            values.append(reminder);
        }
        if (m_schema.originalColumn) {
            columns += QByteArray(", ") + m_schema.originalColumn;
            marks += ", ?";
            values.append(original);
        }
        const QByteArray sql = "INSERT INTO OccurrenceCache (" + columns + ") VALUES (" + marks + ")";
        run(sql.constData(), values);
    }

private:
    CalendarSchema m_schema;
};

} // namespace CorvickTest
