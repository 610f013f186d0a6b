// The rules of what is coming up: when a job next happens within the coming week, whether a job
// found in messages and a calendar job are the same event, and how a coming moment is worded.
// Calendar days are the owner's (`zone`); fixed patterns use English names.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace Corvick::ComingUp {

// The earliest of the job's event time, `dueAt` and the nudge times of its "watching" waits that
// lies between now and a week later (both inclusive). An event under way counts as `now`.
[[nodiscard]] std::optional<QDateTime> comingAt(const Loop &job, const QList<Step> &steps, const QDateTime &now,
                                                const QTimeZone &zone);
// The same with the job's watched nudge times already gathered.
[[nodiscard]] std::optional<QDateTime> comingAt(const Loop &job, const QList<QDateTime> &nudgeTimes,
                                                const QDateTime &now, const QTimeZone &zone);

// Whether a job found in messages and a calendar job describe the same event: starts at most
// 30 minutes apart, and a name, the place or two title words in common.
[[nodiscard]] bool sameEvent(const Loop &message, const Loop &calendar, const std::optional<QString> &placeAddress);
// The first of those rules alone (both have a start, at most `sameEventWindowMs` apart): the cheap
// one, which a caller pairing many jobs with many events asks before looking up the place.
inline constexpr qint64 sameEventWindowMs = 1800 * 1000;
[[nodiscard]] bool closeInTime(const Loop &message, const Loop &calendar);

// The words two titles are compared by: lower-cased runs of letters of at least three characters,
// stop words left out.
[[nodiscard]] QSet<QString> words(const QString &text);

// Whether the moment is shown as a day without a time of day.
[[nodiscard]] bool isDateOnly(const Loop &job, const QDateTime &at, const std::optional<Step> &nudge,
                              bool calendarLinked);
// "Today", "Tomorrow", "Thu"; or "3 PM", "3:30 PM", "Thu 9 AM".
[[nodiscard]] QString time(const QDateTime &date, bool dateOnly, const QDateTime &now, const QTimeZone &zone);
// What follows a row title: " today", " on Wed", " at 3 PM".
[[nodiscard]] QString phrase(const QDateTime &date, bool dateOnly, const QDateTime &now, const QTimeZone &zone);
// "Nudge <short name> if no reply" for a nudge, otherwise the job's title.
[[nodiscard]] QString title(const Loop &job, const std::optional<Step> &nudge);
// Where the time came from: "Scheduled task", "On your calendar", "You promised …", "From …".
[[nodiscard]] QString sourceLine(const Loop &job, const std::optional<Loop> &linkedCalendar,
                                 const std::optional<Step> &nudge, const QDateTime &now, const QTimeZone &zone);

} // namespace Corvick::ComingUp
