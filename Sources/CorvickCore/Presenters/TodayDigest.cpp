// The digest's derived members, computed on every read.
#include "CorvickCore/Presenters/TodayDigest.hpp"

namespace Corvick {

// A count of zero or below gives an empty text, so a section that shows more than its total never
// prints a negative number. With a total of 9, 4 items and 1 additional entry, 9 - 4 - 1 leaves
// "+4 more".
QString DigestSection::remainderLine() const
{
    const qint64 left = remainder();
    return left >= 1 ? QLatin1Char('+') + QString::number(left) + QStringLiteral(" more") : QString();
}

const QStringList &TodayDigest::sectionOrder()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid for callers that hold it.
    static const QStringList order = {readyKey, waitingKey, comingKey, themKey, handledKey};
    return order;
}

std::optional<Loop> TodayDigest::emergency() const
{
    if (emergencies.isEmpty())
        return std::nullopt;
    return emergencies.first();
}

QList<Loop> TodayDigest::itemsOf(const QString &key) const
{
    const auto found = sections.constFind(key);
    return found == sections.constEnd() ? QList<Loop>() : found->items;
}

QMap<QString, qint64> TodayDigest::totals() const
{
    QMap<QString, qint64> totals;
    for (auto it = sections.constBegin(); it != sections.constEnd(); ++it)
        totals.insert(it.key(), it->total);
    return totals;
}

QList<SourceFreshness> TodayDigest::failingSources() const
{
    QList<SourceFreshness> failing;
    for (const SourceFreshness &source : sources) {
        if (source.lastError)
            failing.append(source);
    }
    return failing;
}

QString TodayDigest::summary() const
{
    // A missing key yields a default section here, so its total reads as 0.
    const qint64 waiting = sections.value(waitingKey).total;
    // Taken from the scheduled list, not from the "coming" section's total, so the two numbers may
    // differ.
    const qint64 coming = scheduled.size();
    // "Needs you now" is counted apart, and said only when it holds a job: beside its tile, a
    // sentence of zeros would read as nothing to do.
    const qint64 urgent = emergencies.size();
    const QString now = urgent == 0 ? QString()
                                    : QString::number(urgent) +
                                          (urgent == 1 ? QStringLiteral(" job needs") : QStringLiteral(" jobs need")) +
                                          QStringLiteral(" you now, ");
    // TodaySummaryCache builds its key from this text, so a change of any count or wording here
    // makes it ask for a new sentence. With 1 emergency, 2 drafts, 1 waiting job and nothing
    // scheduled: "1 job needs you now, 2 drafts are ready, 1 job waits on you, and 0 are coming
    // up."
    return now + QString::number(readyDrafts) + QStringLiteral(" draft") +
           (readyDrafts == 1 ? QStringLiteral(" is") : QStringLiteral("s are")) + QStringLiteral(" ready, ") +
           QString::number(waiting) + QStringLiteral(" job") +
           (waiting == 1 ? QStringLiteral(" waits") : QStringLiteral("s wait")) + QStringLiteral(" on you, and ") +
           QString::number(coming) + QLatin1Char(' ') + (coming == 1 ? QStringLiteral("is") : QStringLiteral("are")) +
           QStringLiteral(" coming up.");
}

} // namespace Corvick
