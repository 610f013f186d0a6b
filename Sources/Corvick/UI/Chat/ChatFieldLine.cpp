// Card lines of proposal fields. Dates are read only in the one form the model is asked for, so
// a value that merely looks like a date is shown as written rather than guessed at.
#include "Corvick/UI/Chat/ChatFieldLine.hpp"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace Corvick::ChatUI {

// Gives the text of a proposal card's field lines and fixes which fields get one and in what
// order. A caller walks fieldLineKeys() and passes each value to chatFieldLine(), which adds the
// wording for that key and sends "at" and "until" through dateText(). Values that cannot be read
// as a date are passed on as written.
const QStringList &fieldLineKeys()
{
    static const QStringList keys = {QStringLiteral("at"),        QStringLiteral("mode"),  QStringLiteral("frequency"),
                                     QStringLiteral("time"),      QStringLiteral("text"),  QStringLiteral("title"),
                                     QStringLiteral("pattern"),   QStringLiteral("rules"), QStringLiteral("role"),
                                     QStringLiteral("projectID"), QStringLiteral("until"), QStringLiteral("level")};
    return keys;
}

QString dateText(const QString &value, const QTimeZone &zone)
{
    // [0-9], not \d: with Unicode properties \d also takes other scripts' digits.
    static const QRegularExpression form(
        QStringLiteral(
            "\\A([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(Z|([+-])([0-9]{2}):([0-9]{2}))\\z"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = form.match(value);
    if (!match.hasMatch())
        return value;
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const int hour = number(4), minute = number(5), second = number(6);
    // QDate rejects days such as February 30. The time must be checked by hand, because QDateTime
    // takes midnight when given a valid date with an invalid time; a leap second of 60 is turned
    // down too.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return value;
    int offset = 0;
    if (match.captured(7) != QLatin1String("Z")) {
        const int offsetHours = number(9), offsetMinutes = number(10);
        if (offsetHours > 23 || offsetMinutes > 59)
            return value;
        // Seconds east of UTC: "-05:30" gives (5 * 60 + 30) * 60 * -1 = -19800.
        offset = (offsetHours * 60 + offsetMinutes) * 60 * (match.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime instant(date, QTime(hour, minute, second), QTimeZone(offset));
    // An offset can pass the check above and still lie outside the range QTimeZone accepts, such
    // as "+23:00"; the instant is then invalid and the raw text is returned.
    if (!instant.isValid())
        return value;
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The fixed locale keeps month names and AM/PM in English on any system.
    // "2025-03-05T15:00:00-05:30" shown in UTC reads "Mar 5, 2025 at 8:30 PM".
    return english.toString(instant.toTimeZone(zone), QStringLiteral("MMM d, yyyy 'at' h:mm AP"));
}

QString chatFieldLine(const QString &key, const QString &value, const ProjectIndex &projects, const QTimeZone &zone)
{
    if (key == QLatin1String("projectID")) {
        for (const Project &project : projects.projects)
            if (project.id == value)
                return QStringLiteral("Business: ") + project.name;
        // An id that matches no project is not shown itself.
        return QStringLiteral("Business: Unknown business");
    }
    // Only the exact text "0" reads as drafts only; any other value gets the approval wording.
    if (key == QLatin1String("level"))
        return value == QLatin1String("0") ? QStringLiteral("Drafts only. Nothing is sent.")
                                           : QStringLiteral("Drafts each reply for you to approve.");
    if (key == QLatin1String("pattern"))
        return QStringLiteral("When a message mentions: ") + value;
    if (key == QLatin1String("at"))
        return QStringLiteral("When: ") + dateText(value, zone);
    // Any value other than "remind" reads as starting the agent.
    if (key == QLatin1String("mode"))
        return value == QLatin1String("remind") ? QStringLiteral("Remind me")
                                                : QStringLiteral("Start agent at this time");
    if (key == QLatin1String("until"))
        return QStringLiteral("Until: ") + dateText(value, zone);
    if (key == QLatin1String("rules"))
        return QStringLiteral("Rules: ") + value;
    if (key == QLatin1String("role"))
        return QStringLiteral("Role: ") + value;
    if (key == QLatin1String("title"))
        return QStringLiteral("Name: ") + value;
    // Of the listed keys, "frequency", "time" and "text" end here and appear without a prefix.
    return value;
}

} // namespace Corvick::ChatUI
