// Coming-up timing and wording.
#include "CorvickCore/Presenters/ComingUp.hpp"

#include "CorvickCore/Ledger/EvaluationStamp.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"

#include <QLocale>

#include <cstdlib>

namespace Corvick::ComingUp {

namespace {

constexpr qint64 horizonSeconds = 604800;
constexpr int shortestName = 3;
constexpr int sharedWordsNeeded = 2;

// The owner reads English patterns whatever the process locale.
const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QDate localDate(const QDateTime &instant, const QTimeZone &zone)
{
    return instant.toTimeZone(zone).date();
}

QString format(const QDateTime &instant, const QTimeZone &zone, const QString &pattern)
{
    return english().toString(instant.toTimeZone(zone), pattern);
}

QString contactShortName(const Loop &job)
{
    return WaitPolicy::shortName(job.contact);
}

} // namespace

std::optional<QDateTime> comingAt(const Loop &job, const QList<QDateTime> &nudgeTimes, const QDateTime &now,
                                  const QTimeZone &zone)
{
    const QDateTime horizon = now.addSecs(horizonSeconds);
    std::optional<QDateTime> end = job.endsAt;
    if (job.whenDateOnly.value_or(false)) {
        // The end of the owner's day that holds the start: the start of the next one, so a DST
        // day lasts 23 or 25 hours.
        end = job.startsAt ? std::optional(localDate(*job.startsAt, zone).addDays(1).startOfDay(zone)) : std::nullopt;
    }
    std::optional<QDateTime> event;
    if (job.startsAt) {
        if (*job.startsAt >= now)
            event = job.startsAt;
        else
            event = end.value_or(*job.startsAt) > now ? now : *job.startsAt; // under way, or over
    }
    std::optional<QDateTime> best;
    const auto consider = [&](const std::optional<QDateTime> &candidate) {
        if (!candidate || *candidate < now || *candidate > horizon)
            return;
        if (!best || *candidate < *best)
            best = candidate;
    };
    consider(event);
    consider(job.dueAt);
    for (const QDateTime &nudge : nudgeTimes)
        consider(nudge);
    return best;
}

std::optional<QDateTime> comingAt(const Loop &job, const QList<Step> &steps, const QDateTime &now,
                                  const QTimeZone &zone)
{
    QList<QDateTime> nudgeTimes;
    for (const Step &step : steps) {
        if (step.loopID && *step.loopID == job.id && EvaluationStamp::isWatchingWait(step) && step.wait)
            nudgeTimes.append(step.wait->nudgeAt);
    }
    return comingAt(job, nudgeTimes, now, zone);
}

QSet<QString> words(const QString &text)
{
    static const QSet<QString> stopWords = {QStringLiteral("the"), QStringLiteral("and"),  QStringLiteral("with"),
                                            QStringLiteral("for"), QStringLiteral("from"), QStringLiteral("your")};
    QSet<QString> found;
    const QString lowered = text.toLower().normalized(QString::NormalizationForm_C);
    QString run;
    const auto finish = [&] {
        if (Text::graphemeCount(run) >= shortestName && !stopWords.contains(run))
            found.insert(run);
        run.clear();
    };
    for (const char32_t codePoint : lowered.toUcs4()) {
        if (QChar::isLetter(codePoint))
            run.append(QString::fromUcs4(&codePoint, 1));
        else
            finish();
    }
    finish();
    return found;
}

bool sameEvent(const Loop &message, const Loop &calendar, const std::optional<QString> &placeAddress)
{
    if (!closeInTime(message, calendar))
        return false;
    const QString eventText = calendar.title + QLatin1Char(' ') + calendar.transcript.value_or(QString());
    QStringList names = {message.contact, contactShortName(message), message.handle};
    for (const LoopParty &party : message.activeParties())
        names.append(party.name);
    for (const QString &name : names) {
        if (Text::graphemeCount(name) >= shortestName && Text::containsFolded(eventText, name))
            return true;
    }
    if (placeAddress && !placeAddress->isEmpty() && Text::containsFolded(eventText, *placeAddress))
        return true;
    const QSet<QString> ours = words(message.title);
    int shared = 0;
    for (const QString &word : words(calendar.title)) {
        if (ours.contains(word) && ++shared >= sharedWordsNeeded)
            return true;
    }
    return false;
}

bool closeInTime(const Loop &message, const Loop &calendar)
{
    return message.startsAt && calendar.startsAt &&
           std::llabs(message.startsAt->msecsTo(*calendar.startsAt)) <= sameEventWindowMs;
}

bool isDateOnly(const Loop &job, const QDateTime &at, const std::optional<Step> &nudge, bool calendarLinked)
{
    const bool atNudge = nudge && nudge->wait && nudge->wait->nudgeAt == at;
    return job.whenDateOnly.value_or(false) && !calendarLinked && !atNudge;
}

QString time(const QDateTime &date, bool dateOnly, const QDateTime &now, const QTimeZone &zone)
{
    const QDate day = localDate(date, zone);
    const QDate today = localDate(now, zone);
    if (dateOnly) {
        if (day == today)
            return QStringLiteral("Today");
        if (day == today.addDays(1))
            return QStringLiteral("Tomorrow");
        return format(date, zone, QStringLiteral("ddd"));
    }
    QString pattern = date.toTimeZone(zone).time().minute() == 0 ? QStringLiteral("h AP") : QStringLiteral("h:mm AP");
    if (day != today)
        pattern.prepend(QStringLiteral("ddd "));
    return format(date, zone, pattern);
}

QString phrase(const QDateTime &date, bool dateOnly, const QDateTime &now, const QTimeZone &zone)
{
    const QString t = time(date, dateOnly, now, zone);
    if (!dateOnly)
        return QStringLiteral(" at ") + t;
    if (t == QLatin1String("Today") || t == QLatin1String("Tomorrow"))
        return QLatin1Char(' ') + t.toLower();
    return QStringLiteral(" on ") + t;
}

QString title(const Loop &job, const std::optional<Step> &nudge)
{
    if (nudge && nudge->wait)
        return QStringLiteral("Nudge ") + WaitPolicy::shortName(nudge->wait->name) + QStringLiteral(" if no reply");
    return job.title;
}

QString sourceLine(const Loop &job, const std::optional<Loop> &linkedCalendar, const std::optional<Step> &nudge,
                   const QDateTime &now, const QTimeZone &zone)
{
    static const QString dot = QStringLiteral(" \u00B7 ");
    const QString fromMail = QStringLiteral("From an email from ") + job.contact;
    const QString fromText = QStringLiteral("From ") + contactShortName(job) + QStringLiteral("'s text");
    const QString base = job.source == Source::mail ? fromMail : fromText;

    if (job.scheduledTask.value_or(false))
        return QStringLiteral("Scheduled task");
    if (nudge)
        return base;
    if (job.source == Source::calendar)
        return QStringLiteral("On your calendar");
    if (job.whenKind == WhenKind::promise) {
        QString when;
        if (job.dueAt)
            when = localDate(*job.dueAt, zone) == localDate(now, zone)
                       ? QStringLiteral("today")
                       : format(*job.dueAt, zone, QStringLiteral("dddd"));
        else
            when = job.whenEvidence.value_or(QString());
        return QStringLiteral("You promised ") + contactShortName(job) + dot + when;
    }
    if (job.source == Source::mail && job.whenKind == WhenKind::deadline && job.dueAt)
        return base + dot + QStringLiteral("due ") + format(*job.dueAt, zone, QStringLiteral("MMM d"));
    const QString quote =
        job.whenEvidence ? dot + QStringLiteral("\u201C") + *job.whenEvidence + QStringLiteral("\u201D") : QString();
    if (linkedCalendar)
        return QStringLiteral("On your calendar") + dot + QStringLiteral("from") + base.mid(4) + quote;
    return base + quote;
}

} // namespace Corvick::ComingUp
