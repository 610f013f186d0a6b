// The date-and-time field's rules.
#include "Corvick/UI/Kit/DateTimeFieldModel.hpp"

#include "PolicyKit/RepeatRule.hpp"

#include <QLocale>

namespace Corvick::Kit {

namespace {

const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

DateTimeFieldModel::DateTimeFieldModel(QObject *parent)
    : DateTimeFieldModel(Clock::system(), QTimeZone::systemTimeZone(), parent)
{
}

DateTimeFieldModel::DateTimeFieldModel(const Clock &clock, const QTimeZone &zone, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_zone(zone)
{
    const QDateTime local = m_clock.now().toTimeZone(m_zone);
    m_date = local.date();
    m_time = QTime(local.time().hour(), local.time().minute());
    // The current minute has begun already: the first allowed value is the next whole minute.
    apply(m_date, m_time);
}

QDateTime DateTimeFieldModel::value() const
{
    const std::optional<QDateTime> resolved = PolicyKit::resolveLocalTime(m_date, m_time, m_zone);
    return resolved ? resolved->toUTC() : QDateTime();
}

void DateTimeFieldModel::setValue(const QDateTime &value)
{
    if (!value.isValid())
        return;
    const QDateTime local = value.toTimeZone(m_zone);
    apply(local.date(), QTime(local.time().hour(), local.time().minute()));
}

void DateTimeFieldModel::setHour(int hour)
{
    apply(m_date, QTime(qBound(0, hour, 23), m_time.minute()));
}

void DateTimeFieldModel::setMinute(int minute)
{
    apply(m_date, QTime(m_time.hour(), qBound(0, minute, 59)));
}

void DateTimeFieldModel::setDate(QDate date)
{
    if (date.isValid())
        apply(date, m_time);
}

void DateTimeFieldModel::addDays(int days)
{
    apply(m_date.addDays(days), m_time);
}

void DateTimeFieldModel::refreshMinimum()
{
    apply(m_date, m_time);
}

QString DateTimeFieldModel::dateText() const
{
    return english().toString(m_date, QStringLiteral("ddd, MMM d, yyyy"));
}

QString DateTimeFieldModel::timeText() const
{
    return english().toString(m_time, QStringLiteral("h:mm AP"));
}

bool DateTimeFieldModel::canGoBack() const
{
    const std::optional<QDateTime> floor = minimum();
    return !floor || m_date.addDays(-1) >= floor->toTimeZone(m_zone).date();
}

void DateTimeFieldModel::setTimeOnly(bool timeOnly)
{
    if (timeOnly == m_timeOnly)
        return;
    m_timeOnly = timeOnly;
    Q_EMIT timeOnlyChanged();
    apply(m_date, m_time);
}

void DateTimeFieldModel::setMinimumNow(bool minimumNow)
{
    if (minimumNow == m_minimumNow)
        return;
    m_minimumNow = minimumNow;
    apply(m_date, m_time);
    Q_EMIT valueChanged();
}

std::optional<QDateTime> DateTimeFieldModel::minimum() const
{
    if (m_timeOnly || !m_minimumNow)
        return std::nullopt;
    return m_clock.now();
}

void DateTimeFieldModel::apply(QDate date, QTime time)
{
    if (!date.isValid() || !time.isValid())
        return;
    const std::optional<QDateTime> resolved = PolicyKit::resolveLocalTime(date, time, m_zone);
    QDateTime instant = resolved ? *resolved : QDateTime(date, time, m_zone);
    if (const std::optional<QDateTime> floor = minimum(); floor && instant < *floor) {
        // The earliest whole minute not before the minimum.
        QDateTime raised = floor->toTimeZone(m_zone);
        raised.setTime(QTime(raised.time().hour(), raised.time().minute()));
        if (raised < *floor)
            raised = raised.addSecs(60);
        instant = raised;
    }
    const QDateTime local = instant.toTimeZone(m_zone);
    const QDate newDate = local.date();
    const QTime newTime(local.time().hour(), local.time().minute());
    if (newDate == m_date && newTime == m_time)
        return;
    m_date = newDate;
    m_time = newTime;
    Q_EMIT valueChanged();
}

} // namespace Corvick::Kit
