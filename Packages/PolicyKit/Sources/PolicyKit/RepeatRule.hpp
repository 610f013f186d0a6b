// The schedule of a repeating routine: every day, some weekdays or one day of the month, at a time
// of day in the caller's time zone.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QTimeZone>

#include <optional>
#include <variant>

namespace PolicyKit {

struct RepeatRule
{
    struct Daily
    {
        friend bool operator==(const Daily &, const Daily &) = default;
    };
    // Weekday numbers 1 = Sunday … 7 = Saturday; the order is kept and counts for equality.
    struct Weekly
    {
        QList<int> days;
        friend bool operator==(const Weekly &, const Weekly &) = default;
    };
    // A day of the month 1 to 31; a shorter month uses its last day.
    struct Monthly
    {
        int day = 1;
        friend bool operator==(const Monthly &, const Monthly &) = default;
    };
    using Frequency = std::variant<Daily, Weekly, Monthly>;

    Frequency frequency;
    int hour = 0;
    int minute = 0;

    [[nodiscard]] bool isValid() const;
    // The first occurrence strictly after `after`, looking at most 62 days ahead.
    [[nodiscard]] std::optional<QDateTime> next(const QDateTime &after, const QTimeZone &zone) const;
    // The latest occurrence at or before `atOrBefore`, looking at most 62 days back.
    [[nodiscard]] std::optional<QDateTime> lastOccurrence(const QDateTime &atOrBefore, const QTimeZone &zone) const;
    // "yyyy-MM-dd HH:mm" of `moment` in `zone`: one text per occurrence minute.
    [[nodiscard]] static QString key(const QDateTime &moment, const QTimeZone &zone);

    // Reading does not check validity: hour 25 reads and is simply invalid.
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static RepeatRule fromJson(const QJsonValue &value);

    friend bool operator==(const RepeatRule &, const RepeatRule &) = default;
};

// The instant of `date` at `time` in `zone`. A time skipped by a daylight-saving change becomes the
// first instant after the gap; a time that occurs twice becomes the earlier one. Qt 6.4 offers no
// control over either, hence this rule of our own.
[[nodiscard]] std::optional<QDateTime> resolveLocalTime(QDate date, QTime time, const QTimeZone &zone);

} // namespace PolicyKit
