// The "Send later" choices of an approval card and the label of a chosen time. Days are calendar
// days of the owner's zone with the wall time kept, so "Tomorrow 8 AM" is 08:00 local across a
// daylight-saving change.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace Corvick::SendLaterPresets {

struct Preset
{
    QString label;
    QDateTime at;

    friend bool operator==(const Preset &, const Preset &) = default;
};

// "In 1 hour", "Tomorrow 8 AM", and when tomorrow is a Saturday or Sunday the next weekday at
// 09:00 ("Monday 9 AM"). A skipped wall time becomes the next valid instant, a repeated one the
// first.
[[nodiscard]] QList<Preset> options(const QDateTime &now, const QTimeZone &zone = QTimeZone::systemTimeZone());

// "Mon 9:00 AM": the time in `zone` with English names.
[[nodiscard]] QString label(const QDateTime &at, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace Corvick::SendLaterPresets
