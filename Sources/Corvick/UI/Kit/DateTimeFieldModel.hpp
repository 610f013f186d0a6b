// The state of a date-and-time field: a day, an hour and a minute in the owner's zone, never
// earlier than a minimum when one is set, or the hour and minute alone. A wall time that a
// daylight-saving change skips becomes the first instant after the gap, one that occurs twice the
// earlier one, as the routines' repeat rules resolve them.
#pragma once

#include "CorvickCore/Support/Clock.hpp"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTime>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Corvick::Kit {

class DateTimeFieldModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief The chosen instant (UTC); in time-only mode today's date at the chosen time.
    Q_PROPERTY(QDateTime value READ value WRITE setValue NOTIFY valueChanged)
    /// @brief Hour (0-23) and minute of the chosen wall time.
    Q_PROPERTY(int hour READ hour WRITE setHour NOTIFY valueChanged)
    Q_PROPERTY(int minute READ minute WRITE setMinute NOTIFY valueChanged)
    /// @brief "Tue, Oct 29, 2026": the chosen day in English.
    Q_PROPERTY(QString dateText READ dateText NOTIFY valueChanged)
    /// @brief "9:05 AM": the chosen wall time in English.
    Q_PROPERTY(QString timeText READ timeText NOTIFY valueChanged)
    /// @brief True when the day before the chosen one is still allowed.
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY valueChanged)
    /// @brief Hour and minute only: no day and no minimum.
    Q_PROPERTY(bool timeOnly READ timeOnly WRITE setTimeOnly NOTIFY timeOnlyChanged)
    /// @brief Whether the current time is the earliest allowed value.
    Q_PROPERTY(bool minimumNow READ minimumNow WRITE setMinimumNow NOTIFY valueChanged)

public:
    explicit DateTimeFieldModel(QObject *parent = nullptr);
    DateTimeFieldModel(const Clock &clock, const QTimeZone &zone, QObject *parent = nullptr);

    [[nodiscard]] QDateTime value() const;
    void setValue(const QDateTime &value);
    [[nodiscard]] int hour() const { return m_time.hour(); }
    void setHour(int hour);
    [[nodiscard]] int minute() const { return m_time.minute(); }
    void setMinute(int minute);
    [[nodiscard]] QDate date() const { return m_date; }
    void setDate(QDate date);
    [[nodiscard]] QTime time() const { return m_time; }
    [[nodiscard]] QString dateText() const;
    [[nodiscard]] QString timeText() const;
    [[nodiscard]] bool canGoBack() const;
    [[nodiscard]] bool timeOnly() const { return m_timeOnly; }
    void setTimeOnly(bool timeOnly);
    [[nodiscard]] bool minimumNow() const { return m_minimumNow; }
    void setMinimumNow(bool minimumNow);
    [[nodiscard]] const QTimeZone &zone() const { return m_zone; }

    /// @brief Moves the chosen day by `days` (kept at or after the minimum).
    Q_INVOKABLE void addDays(int days);
    /// @brief Brings the value up to the minimum when time has passed it by.
    Q_INVOKABLE void refreshMinimum();

Q_SIGNALS:
    void valueChanged();
    void timeOnlyChanged();

private:
    // Resolves the wall time, raises it to the minimum, and notifies when the value moved.
    void apply(QDate date, QTime time);
    [[nodiscard]] std::optional<QDateTime> minimum() const;

    const Clock &m_clock;
    QTimeZone m_zone;
    QDate m_date;
    QTime m_time;
    bool m_timeOnly = false;
    bool m_minimumNow = true;
};

} // namespace Corvick::Kit
