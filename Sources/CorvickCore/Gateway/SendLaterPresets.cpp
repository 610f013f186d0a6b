#include "CorvickCore/Gateway/SendLaterPresets.hpp"

#include "PolicyKit/RepeatRule.hpp"

#include <QLocale>

namespace Corvick::SendLaterPresets {

namespace {

bool isWeekend(QDate date)
{
    return date.dayOfWeek() >= 6;
}

// The instant of `date` at `time` in `zone`; a date no zone rule can place (none in practice)
// falls back to Qt's own reading rather than dropping the preset.
QDateTime atLocal(QDate date, QTime time, const QTimeZone &zone)
{
    if (const auto resolved = PolicyKit::resolveLocalTime(date, time, zone))
        return resolved->toUTC();
    Q_ASSERT(false);
    return QDateTime(date, time, zone).toUTC();
}

} // namespace

QList<Preset> options(const QDateTime &now, const QTimeZone &zone)
{
    const QDate today = now.toTimeZone(zone).date();
    QList<Preset> presets{{QStringLiteral("In 1 hour"), now.addSecs(3600)},
                          {QStringLiteral("Tomorrow 8 AM"), atLocal(today.addDays(1), QTime(8, 0), zone)}};
    if (isWeekend(today.addDays(1))) {
        QDate day = today.addDays(1);
        while (isWeekend(day))
            day = day.addDays(1);
        // Weekday numbers of the stored calendar count Sunday as 1, so Monday is 2.
        const int calendarWeekday = day.dayOfWeek() % 7 + 1;
        presets.append({calendarWeekday == 2 ? QStringLiteral("Monday 9 AM") : QStringLiteral("Next business day 9 AM"),
                        atLocal(day, QTime(9, 0), zone)});
    }
    return presets;
}

QString label(const QDateTime &at, const QTimeZone &zone)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(at.toTimeZone(zone), QStringLiteral("ddd h:mm AP"));
}

} // namespace Corvick::SendLaterPresets
