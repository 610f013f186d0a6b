// The Calendar reader: the columns this database has, then one range query.
#include "Corvick/Readers/CalendarSource.hpp"

#include "Corvick/Readers/SourceDatabase.hpp"
#include "CorvickCore/Ledger/CalendarLifecycle.hpp"

namespace Corvick {

namespace {

constexpr int kNotesCharacters = 500;
constexpr double kMinimumLength = 1800;

QString textOr(const SQLValue &value, const QString &fallback)
{
    return value.string().value_or(fallback);
}

} // namespace

QString CalendarSource::path()
{
    return SourceDatabase::underHome(
        QStringLiteral("/Library/Group Containers/group.com.apple.calendar/Calendar.sqlitedb"));
}

const QSet<QString> &CalendarSource::skipCalendars()
{
    static const QSet<QString> titles{QStringLiteral("US Holidays"), QStringLiteral("Holidays in United States"),
                                      QStringLiteral("Birthdays"), QStringLiteral("Siri Suggestions")};
    return titles;
}

QList<Event> CalendarSource::upcoming(double hours, const std::optional<QDateTime> &since, const Clock &clock)
{
    SQLite db = SourceDatabase::open(path());
    SourceDatabase::Columns columns(db);
    const QString occurrences = QStringLiteral("OccurrenceCache");
    const QString items = QStringLiteral("CalendarItem");

    // Calendar keeps a row per day an occurrence touches. The first one holds the start in
    // occurrence_date and nothing in occurrence_start_date (Calendar's own queries pick those rows
    // out by that NULL); a continuation row past midnight holds the next day in occurrence_date and
    // the start in occurrence_start_date. So the start is whichever of the two is filled, the
    // second first, and every row of one occurrence gives the same start.
    const bool startColumn = columns.has(occurrences, QStringLiteral("occurrence_start_date"));
    const bool dateColumn = columns.has(occurrences, QStringLiteral("occurrence_date"));
    if (!startColumn && !dateColumn)
        throw CorvickError(columns.has(items, QStringLiteral("summary"))
                               ? QStringLiteral("This version of Calendar keeps its occurrences where Corvick can't "
                                                "read them.")
                               : QStringLiteral("Calendar hasn't written its events yet; the next check reads them "
                                                "again."));
    const QString start = startColumn && dateColumn
                              ? QStringLiteral("COALESCE(o.occurrence_start_date, o.occurrence_date)")
                              : QStringLiteral("o.") + (startColumn ? QStringLiteral("occurrence_start_date")
                                                                    : QStringLiteral("occurrence_date"));
    QString original = QStringLiteral("NULL");
    for (const char *name : {"original_start_date", "original_date", "occurrence_date"}) {
        if (columns.has(occurrences, QLatin1String(name))) {
            original = QLatin1String(name) == QLatin1String("occurrence_date")
                           ? start
                           : QStringLiteral("o.") + QLatin1String(name);
            break;
        }
    }
    if (columns.has(items, QStringLiteral("orig_date")))
        original = QStringLiteral("COALESCE(NULLIF(i.orig_date, 0), ") + original + u')';
    const QString eventKey = columns.has(items, QStringLiteral("orig_item_id"))
                                 ? QStringLiteral("COALESCE(NULLIF(i.orig_item_id, 0), o.event_id)")
                                 : QStringLiteral("o.event_id");
    if (!columns.has(items, QStringLiteral("has_recurrences")))
        throw CorvickError(QStringLiteral("Calendar recurrence schema isn't supported."));
    // An invitation the owner declined stays in the calendar (Calendar shows it only with "Show
    // Declined Events"): his own attendee row, CalendarItem.self_attendee_id, holds the answer, and
    // Participant.status 2 is declined (0 needs action, 1 accepted, 3 tentative).
    const bool selfAttendee = columns.has(items, QStringLiteral("self_attendee_id")) &&
                              columns.has(QStringLiteral("Participant"), QStringLiteral("status"));

    // Only the column names learned above and fixed words reach the statement text. Columns in
    // braces are those a version of Calendar may lack: older ones keep no conference address on
    // the event and no reminder date on the occurrences (there every occurrence counts).
    const QByteArray head = "SELECT DISTINCT o.event_id, " + start.toLatin1() +
                            ", {o.occurrence_end_date},\n"
                            "       {i.summary}, {i.start_date}, {i.end_date}, {i.has_attendees}, {i.conference_url},\n"
                            "       {i.description}, {l.title}, {c.title}, " +
                            eventKey.toLatin1() + ", " + original.toLatin1() +
                            ", i.has_recurrences\n"
                            "FROM OccurrenceCache o\n"
                            "JOIN CalendarItem i ON i.ROWID = o.event_id\n"
                            "JOIN Calendar c ON c.ROWID = i.calendar_id\n"
                            "LEFT JOIN Location l ON l.ROWID = i.location_id\n" +
                            (selfAttendee ? "LEFT JOIN Participant p ON p.ROWID = i.self_attendee_id\n" : "") +
                            "WHERE " + start.toLatin1() +
                            " BETWEEN ? AND ?\n"
                            "  AND {o.next_reminder_date} IS NULL\n"
                            "  AND {i.all_day|0} = 0 AND IFNULL({i.status}, 0) != 3 AND IFNULL({i.hidden}, 0) = 0\n" +
                            (selfAttendee ? "  AND IFNULL(p.status, 0) != 2\n" : "") + "ORDER BY " + start.toLatin1();
    const QByteArray sql = columns.statement(
        head,
        {{"o", "OccurrenceCache"}, {"i", "CalendarItem"}, {"c", "Calendar"}, {"l", "Location"}, {"p", "Participant"}});

    const double now = SourceDatabase::referenceSeconds(clock.now());
    const double lower = since ? SourceDatabase::referenceSeconds(*since) : now - 3600;
    const double upper = now + hours * 3600;

    QList<Event> events;
    QSet<QString> seen;
    for (const SQLRow &row : db.rows(sql.constData(), {lower, upper})) {
        const QString calendar = textOr(row.value(10), QString());
        if (skipCalendars().contains(calendar))
            continue;
        const auto occurrenceEvent = row.value(0).intValue();
        if (!occurrenceEvent)
            continue;
        const double start = row.value(1).doubleValue().value_or(row.value(4).doubleValue().value_or(0));
        double end = 0;
        if (const auto stored = row.value(2).doubleValue()) {
            end = *stored;
        } else {
            const double length =
                row.value(5).doubleValue().value_or(start) - row.value(4).doubleValue().value_or(start);
            end = start + std::max(length, kMinimumLength);
        }
        std::optional<double> originalStart;
        if (const auto stored = row.value(12).doubleValue(); stored && *stored > 0)
            originalStart = *stored;
        const auto repeats = row.value(13).intValue();
        const qint64 key = row.value(11).intValue().value_or(*occurrenceEvent);

        const QString id = CalendarLifecycle::occurrenceID(key, start, originalStart, repeats && *repeats != 0);
        if (seen.contains(id))
            continue;
        seen.insert(id);

        Event event;
        event.id = id;
        event.title = textOr(row.value(3), QStringLiteral("(no title)"));
        event.start = SourceDatabase::fromReferenceSeconds(start);
        event.end = SourceDatabase::fromReferenceSeconds(end);
        event.calendar = calendar;
        event.location = textOr(row.value(9), QString());
        event.notes = Text::graphemePrefix(textOr(row.value(8), QString()), kNotesCharacters);
        event.hasAttendees = row.value(6).intValue() == std::optional<qint64>(1);
        event.conferenceURL = textOr(row.value(7), QString());
        events.append(std::move(event));
    }
    return events;
}

} // namespace Corvick
