// The digest's source list and coverage line, and its fingerprint: a hash over everything the
// digest shows, which the Today screen watches to ask for a new briefing sentence.
#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "CorvickCore/Presenters/TodayBuilderDetail.hpp"
#include "CorvickCore/Presenters/TodayOrder.hpp"
#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "PolicyKit/PayloadHash.hpp"

#include <QJsonArray>

#include <algorithm>
#include <exception>
#include <numeric>

namespace Corvick {

namespace {

// The store's JSON text of a value, or "" when it cannot be written.
template <typename Make> QString storeText(Make make)
{
    try {
        return QString::fromUtf8(Json::store(make()));
    } catch (const std::exception &) {
        return QString();
    }
}

// Positions of `records` in id order.
template <typename T> QList<qsizetype> byID(const QList<T> &records)
{
    QList<qsizetype> positions(records.size());
    std::iota(positions.begin(), positions.end(), 0);
    TodayOrder::sortByKey(positions, [&](qsizetype position) { return TodayOrder::idKey(records.at(position).id); });
    return positions;
}

} // namespace

QJsonObject TodayBuilder::briefingLoop(const Loop &job, const QDateTime &deadline)
{
    return QJsonObject{{QStringLiteral("id"), job.id},
                       {QStringLiteral("title"), job.title},
                       {QStringLiteral("why"), job.why},
                       {QStringLiteral("state"), toWord(job.state)},
                       {QStringLiteral("urgency"), toWord(job.urgency)},
                       {QStringLiteral("deadline"), Fmt::dateValue(deadline)},
                       {QStringLiteral("message"), job.lastMessage},
                       {QStringLiteral("handler"), job.handler}};
}

namespace TodayBuilderDetail {

void sources(const QList<SourceFreshness> &freshness, const QDateTime &now, TodayDigest &digest)
{
    digest.sources = freshness;
    TodayOrder::sortSources(digest.sources, now);
    QStringList names;
    std::optional<QDateTime> oldest;
    for (const SourceFreshness &source : std::as_const(digest.sources)) {
        if (TodayOrder::freshnessRank(source, now) != 2)
            continue;
        names.append(SourceFreshness::displayName(source.id));
        if (!oldest || *source.lastSuccessAt < *oldest)
            oldest = source.lastSuccessAt;
    }
    if (names.isEmpty()) {
        digest.coverageLine = QStringLiteral("No sources are up to date");
        return;
    }
    // Whole minutes, truncated toward zero; a success stamped after now reads 0.
    const qint64 minutes = std::max<qint64>(oldest->secsTo(now) / 60, 0);
    digest.coverageLine = QStringLiteral("Up to date: ") + names.join(QStringLiteral(", ")) + QStringLiteral(" (") +
                          QString::number(minutes) + QStringLiteral(" min ago)");
}

QString fingerprint(const FingerprintInput &input, const QList<SourceFreshness> &sortedSources, const QDateTime &now)
{
    const QList<Loop> &loops = *input.loops;
    const QList<Step> &steps = *input.steps;
    QJsonObject texts;
    texts.insert(QStringLiteral("held"), storeText([&] { return Coding::toArray(*input.heldSends); }));
    texts.insert(QStringLiteral("loops"), storeText([&] {
                     QJsonArray rows;
                     for (const qsizetype position : byID(loops)) {
                         const Loop &loop = loops.at(position);
                         rows.append(TodayBuilder::briefingLoop(loop, input.facts->deadline(loop)));
                     }
                     return rows;
                 }));
    texts.insert(QStringLiteral("steps"), storeText([&] {
                     QJsonArray rows;
                     for (const qsizetype position : byID(steps))
                         rows.append(steps.at(position).toJson());
                     return rows;
                 }));
    QStringList sourceTexts;
    for (const SourceFreshness &source : sortedSources)
        sourceTexts.append(source.id + QLatin1Char(':') + QString::number(TodayOrder::freshnessRank(source, now)) +
                           QLatin1Char(':') + source.lastError.value_or(QString()) + QLatin1Char(':') +
                           source.collectionNote.value_or(QString()));
    texts.insert(QStringLiteral("sources"), sourceTexts.join(QLatin1Char('|')));
    texts.insert(QStringLiteral("sent"), storeText([&] { return Coding::toArray(input.autoSent); }));
    QStringList sectionTexts;
    for (auto it = input.sectionIDs.constBegin(); it != input.sectionIDs.constEnd(); ++it)
        sectionTexts.append(it.key() + QLatin1Char(':') + it->join(QLatin1Char(',')));
    std::stable_sort(sectionTexts.begin(), sectionTexts.end(), TodayOrder::idBefore);
    texts.insert(QStringLiteral("sections"), sectionTexts.join(QLatin1Char('|')));
    try {
        return PolicyKit::PayloadHash::of(texts);
    } catch (const std::exception &) {
        return QString();
    }
}

} // namespace TodayBuilderDetail

} // namespace Corvick
