// Date forms written by hand: QDateTime's own ISO output neither floors fractions nor pads years.
#include "CorvickCore/Support/Fmt.hpp"

#include "CorvickCore/Support/AsciiDigits.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QLocale>

namespace Corvick::Fmt {

namespace {

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

QString padded(qint64 value, int width)
{
    if (value < 0)
        return QLatin1Char('-') + QString::number(-value).rightJustified(width, QLatin1Char('0'));
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

// Whole seconds since 1970 and the milliseconds past them, both floored (also before 1970).
struct Split
{
    QDateTime second;
    int millis;
};

Split split(const QDateTime &instant)
{
    const qint64 msecs = instant.toMSecsSinceEpoch();
    const qint64 secs = floorDiv(msecs, 1000);
    return {QDateTime::fromMSecsSinceEpoch(secs * 1000, QTimeZone::utc()), int(msecs - secs * 1000)};
}

QString dateTimeText(const QDateTime &utcSecond)
{
    const QDate date = utcSecond.date();
    const QTime clock = utcSecond.time();
    return padded(date.year(), 4) + QLatin1Char('-') + padded(date.month(), 2) + QLatin1Char('-') +
           padded(date.day(), 2) + QLatin1Char('T') + padded(clock.hour(), 2) + QLatin1Char(':') +
           padded(clock.minute(), 2) + QLatin1Char(':') + padded(clock.second(), 2);
}

// Reads exactly `count` ASCII digits at `pos` (Unicode digits of other scripts are refused).
std::optional<int> digits(QStringView text, qsizetype pos, int count)
{
    if (pos + count > text.size())
        return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

enum class Fraction { Required, Refused };

// "YYYY-MM-DDTHH:MM:SS[.fff…](Z|±HH:MM|±HHMM)"; without `offsetsAllowed` only "Z" passes,
// for the stored form.
std::optional<QDateTime> parse(QStringView text, Fraction fraction, bool offsetsAllowed)
{
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || text[4] != QLatin1Char('-') ||
        text[7] != QLatin1Char('-') || text[10] != QLatin1Char('T') || text[13] != QLatin1Char(':') ||
        text[16] != QLatin1Char(':'))
        return std::nullopt;
    qsizetype pos = 19;
    int millis = 0;
    if (pos < text.size() && text[pos] == QLatin1Char('.')) {
        if (fraction == Fraction::Refused)
            return std::nullopt;
        ++pos;
        int count = 0;
        while (pos < text.size() && text[pos] >= QLatin1Char('0') && text[pos] <= QLatin1Char('9')) {
            if (count < 3)
                millis = millis * 10 + (text[pos].unicode() - '0');
            ++count;
            ++pos;
        }
        if (count == 0 || count > 9)
            return std::nullopt;
        for (int i = count; i < 3; ++i)
            millis *= 10;
    } else if (fraction == Fraction::Required) {
        return std::nullopt;
    }
    if (pos >= text.size())
        return std::nullopt;
    int offsetSeconds = 0;
    const QChar zone = text[pos];
    if (zone == QLatin1Char('Z')) {
        ++pos;
    } else if (offsetsAllowed && (zone == QLatin1Char('+') || zone == QLatin1Char('-'))) {
        const auto offsetHours = digits(text, pos + 1, 2);
        qsizetype minutePos = pos + 3;
        if (minutePos < text.size() && text[minutePos] == QLatin1Char(':'))
            ++minutePos;
        const auto offsetMinutes = digits(text, minutePos, 2);
        if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (*offsetHours * 3600 + *offsetMinutes * 60) * (zone == QLatin1Char('-') ? -1 : 1);
        pos = minutePos + 2;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    const QDate date(*year, *month, *day);
    const QTime clock(*hour, *minute, *second, millis);
    if (*year == 0 || !date.isValid() || !clock.isValid())
        return std::nullopt;
    // Qt::UTC rather than a UTC time zone: Qt keeps such a date inline, while a zone costs one heap
    // block per date, and a large folder decodes hundreds of thousands of them.
    return QDateTime(date, clock, Qt::UTC).addSecs(-offsetSeconds);
}

const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

// Made once: building a date-time is far dearer than copying one, and these are asked for per record.
QDateTime distantPast()
{
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    return past;
}

QDateTime distantFuture()
{
    static const QDateTime future(QDate(4001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return future;
}

QString iso(const QDateTime &instant)
{
    if (!instant.isValid())
        return {};
    const Split parts = split(instant);
    return dateTimeText(parts.second) + QLatin1Char('.') + padded(parts.millis, 3) + QLatin1Char('Z');
}

QString isoPlain(const QDateTime &instant)
{
    if (!instant.isValid())
        return {};
    return dateTimeText(split(instant).second) + QLatin1Char('Z');
}

std::optional<QDateTime> parseIsoFractional(QStringView text)
{
    return parse(text, Fraction::Required, true);
}
std::optional<QDateTime> parseIsoPlain(QStringView text)
{
    return parse(text, Fraction::Refused, true);
}

std::optional<QDateTime> parseISO(QStringView text)
{
    if (auto instant = parseIsoFractional(text))
        return instant;
    return parseIsoPlain(text);
}

QString stamp(const QDateTime &instant, const QTimeZone &zone)
{
    return english().toString(instant.toTimeZone(zone), QStringLiteral("ddd MMM d, h:mm AP"));
}

QString time(const QDateTime &instant, const QTimeZone &zone)
{
    return english().toString(instant.toTimeZone(zone), QStringLiteral("h:mm AP"));
}

QString phoneFromTenDigits(QStringView digits)
{
    Q_ASSERT(digits.size() == 10);
    QString shown;
    shown.reserve(14);
    shown.append(QLatin1Char('(')).append(digits.sliced(0, 3)).append(QLatin1String(") "));
    shown.append(digits.sliced(3, 3)).append(QLatin1Char('-')).append(digits.sliced(6, 4));
    return shown;
}

QString phone(const QString &text)
{
    if (const std::optional<QString> digits = asciiDigits(text)) {
        if (digits->size() != 11 || digits->front() != QLatin1Char('1'))
            return text;
        return phoneFromTenDigits(QStringView(*digits).sliced(1));
    }
    QStringList numerals = Text::numericCharacters(text);
    if (numerals.size() != 11 || numerals.first() != QLatin1String("1"))
        return text;
    numerals.removeFirst();
    return QLatin1Char('(') + numerals.mid(0, 3).join(QString()) + QLatin1String(") ") +
           numerals.mid(3, 3).join(QString()) + QLatin1Char('-') + numerals.mid(6, 4).join(QString());
}

QJsonValue dateValue(const QDateTime &instant)
{
    if (!instant.isValid())
        throw Json::JsonError(QStringLiteral("A date that is not valid cannot be written as JSON."));
    return isoPlain(instant);
}

std::optional<QDateTime> parseStoreDate(QStringView text)
{
    return parse(text, Fraction::Refused, false);
}

QDateTime asDate(const QJsonValue &value, QStringView what)
{
    const QString text = Json::asString(value, what);
    if (auto instant = parseStoreDate(text))
        return *instant;
    throw Json::JsonError(QStringLiteral("\"%1\" is not a date: \"%2\".").arg(what.toString(), text));
}

QDateTime requireDate(const QJsonObject &object, QStringView key)
{
    return asDate(Json::requireString(object, key), key);
}

std::optional<QDateTime> optionalDate(const QJsonObject &object, QStringView key)
{
    if (auto text = Json::optionalString(object, key))
        return asDate(*text, key);
    return std::nullopt;
}

void putDate(QJsonObject &object, const QString &key, const std::optional<QDateTime> &instant)
{
    if (instant)
        object.insert(key, dateValue(*instant));
}

} // namespace Corvick::Fmt
