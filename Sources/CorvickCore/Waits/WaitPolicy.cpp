// The pure rules of waits.
#include "CorvickCore/Waits/WaitPolicy.hpp"

#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "PolicyKit/RepeatRule.hpp"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <vector>

namespace Corvick::WaitPolicy {

namespace {

constexpr int kOneLineLength = 160;
constexpr qint64 kVendorWorkingMs = 4 * 3600 * 1000;
constexpr int kDayStartHour = 9;
constexpr int kDayEndHour = 17;

const std::vector<QRegularExpression> &askingPatterns()
{
    // PCRE2's \b does not see combining marks as part of a word, so the text is NFC before search.
    static const std::vector<QRegularExpression> patterns = [] {
        const std::array phrases{"please approve", "please send",  "approval",    "estimate", "quote",
                                 "times",          "availability", "let me know", "can you"};
        std::vector<QRegularExpression> built;
        for (const char *phrase : phrases)
            built.emplace_back(QStringLiteral("\\b") + QRegularExpression::escape(QString::fromUtf8(phrase)) +
                                   QStringLiteral("\\b"),
                               QRegularExpression::UseUnicodePropertiesOption);
        return built;
    }();
    return patterns;
}

bool isWeekend(QDate date)
{
    return date.dayOfWeek() >= 6;
}

// The hour on that calendar day in the zone; a skipped wall time becomes the instant the clocks
// jump, a repeated one its first occurrence.
QDateTime atHour(QDate date, int hour, const QTimeZone &zone)
{
    if (auto resolved = PolicyKit::resolveLocalTime(date, QTime(hour, 0), zone))
        return resolved->toUTC();
    // Only an invalid zone gets here; the wall time read in that zone is the best left.
    return QDateTime(date, QTime(hour, 0), zone).toUTC();
}

QDateTime nextWorkingMorning(const QDateTime &instant, const QTimeZone &zone)
{
    QDate day = instant.toTimeZone(zone).date().addDays(1);
    while (isWeekend(day))
        day = day.addDays(1);
    return atHour(day, kDayStartHour, zone);
}

const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

bool asks(const QString &text)
{
    const QString lower = text.toLower();
    if (lower.contains(QLatin1Char('?')))
        return true;
    const QString normalized = lower.normalized(QString::NormalizationForm_C);
    for (const QRegularExpression &pattern : askingPatterns())
        if (pattern.match(normalized).hasMatch())
            return true;
    return false;
}

QString title(const QString &ask, const QString &name)
{
    const QString lower = ask.toLower();
    const auto has = [&](const char *needle) { return lower.contains(QLatin1String(needle)); };
    QString thing = QStringLiteral("reply");
    if (has("time") || has("availability"))
        thing = QStringLiteral("times");
    else if (has("approv") || has("ok to"))
        thing = QStringLiteral("approval");
    else if (has("estimate") || has("quote"))
        thing = QStringLiteral("estimate");
    return QStringLiteral("Wait for ") + shortName(name) + QStringLiteral("'s ") + thing;
}

QDateTime nudgeAt(std::optional<Relationship::Role> role, const QDateTime &askedAt, const QTimeZone &zone)
{
    if (role != Relationship::Role::vendor)
        return nextWorkingMorning(askedAt, zone);
    // Count working time between instants, so a daylight-saving night inside the count is taken
    // care of by the instants themselves.
    QDateTime cursor = askedAt.toUTC();
    qint64 remaining = kVendorWorkingMs;
    while (remaining > 0) {
        const QDate day = cursor.toTimeZone(zone).date();
        const QDateTime dayStart = atHour(day, kDayStartHour, zone);
        const QDateTime dayEnd = atHour(day, kDayEndHour, zone);
        if (isWeekend(day) || cursor >= dayEnd) {
            cursor = nextWorkingMorning(cursor, zone);
            continue;
        }
        if (dayStart >= cursor)
            cursor = dayStart;
        const qint64 chunk = std::min(cursor.msecsTo(dayEnd), remaining);
        cursor = cursor.addMSecs(chunk);
        remaining -= chunk;
    }
    return cursor;
}

QString statusLine(const Step &step, const QDateTime &now, const QTimeZone &zone)
{
    if (!step.wait)
        return QStringLiteral("Waiting for a reply");
    if (StepLifecycle::status(step) == StepStatus::cancelled)
        return QStringLiteral("Wait ended");
    const StepWait &wait = *step.wait;
    const QString name = shortName(wait.name);
    if (wait.resolvedAt)
        return name + QStringLiteral(" replied ") + Fmt::time(*wait.resolvedAt, zone) + QStringLiteral(": \u201C") +
               oneLine(wait.answerQuote.value_or(QString())) + QStringLiteral("\u201D");
    if (now >= wait.nudgeAt)
        return QStringLiteral("No reply from ") + name + QStringLiteral(" since ") + Fmt::time(wait.askedAt, zone);
    const QDateTime localNudge = wait.nudgeAt.toTimeZone(zone);
    const QString pattern =
        localNudge.time().minute() == 0 ? QStringLiteral("ddd h AP") : QStringLiteral("ddd h:mm AP");
    return QStringLiteral("Watching ") + name + QStringLiteral("'s ") + wait.channels +
           QStringLiteral(" \u00B7 asked ") + Fmt::time(wait.askedAt, zone) + QStringLiteral(" \u00B7 nudge ") +
           english().toString(localNudge, pattern) + QStringLiteral(" if no reply.");
}

QString dependentLine(const QString &name)
{
    return QStringLiteral("Drafts when ") + shortName(name) + QStringLiteral(" replies");
}

QString shortName(const QString &name)
{
    // A phone number's first piece ("(555)") names nobody: a name without a letter stays whole.
    if (std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.isLetter(); })) {
        const QString trimmed = name.trimmed();
        return trimmed.isEmpty() ? name : trimmed;
    }
    for (const QStringView piece : QStringView(name).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        return piece.toString();
    return name;
}

QString oneLine(const QString &text)
{
    QStringList words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space && start >= 0) {
            words.append(text.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return Text::graphemePrefix(words.join(QLatin1Char(' ')), kOneLineLength);
}

} // namespace Corvick::WaitPolicy
