// The digest's source list and coverage line, and its fingerprint: a hash over everything the
// digest shows, which the Today screen watches to ask for a new briefing sentence.
#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "CorvickCore/Presenters/TodayBuilderDetail.hpp"
#include "CorvickCore/Presenters/TodayOrder.hpp"
#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "Foundation/JsonString.hpp"
#include "PolicyKit/PayloadHash.hpp"

#include <QJsonArray>

#include <algorithm>
#include <exception>
#include <numeric>

namespace Corvick {

namespace {

// The store's JSON text of a value (UTF-8), or "" when it cannot be written.
template <typename Make> QByteArray storeText(Make make)
{
    try {
        return Json::store(make());
    } catch (const std::exception &) {
        return QByteArray();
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
    // The six texts by name, in the canonical writer's key order (UTF-8 bytes).
    QByteArray held = storeText([&] { return Coding::toArray(*input.heldSends); });
    QByteArray loopText = storeText([&] {
        QJsonArray rows;
        for (const qsizetype position : byID(loops)) {
            const Loop &loop = loops.at(position);
            rows.append(TodayBuilder::briefingLoop(loop, input.facts->deadline(loop)));
        }
        return rows;
    });
    QStringList sectionTexts;
    for (auto it = input.sectionIDs.constBegin(); it != input.sectionIDs.constEnd(); ++it)
        sectionTexts.append(it.key() + QLatin1Char(':') + it->join(QLatin1Char(',')));
    std::stable_sort(sectionTexts.begin(), sectionTexts.end(), TodayOrder::idBefore);
    QByteArray sent = storeText([&] { return Coding::toArray(input.autoSent); });
    QStringList sourceTexts;
    for (const SourceFreshness &source : sortedSources)
        sourceTexts.append(source.id + QLatin1Char(':') + QString::number(TodayOrder::freshnessRank(source, now)) +
                           QLatin1Char(':') + source.lastError.value_or(QString()) + QLatin1Char(':') +
                           source.collectionNote.value_or(QString()));
    QByteArray stepText = storeText([&] {
        QJsonArray rows;
        for (const qsizetype position : byID(steps))
            rows.append(steps.at(position).toJson());
        return rows;
    });
    const std::pair<const char *, QByteArray> members[] = {
        {"held", std::move(held)},
        {"loops", std::move(loopText)},
        {"sections", sectionTexts.join(QLatin1Char('|')).toUtf8()},
        {"sent", std::move(sent)},
        {"sources", sourceTexts.join(QLatin1Char('|')).toUtf8()},
        {"steps", std::move(stepText)},
    };
    // The payload hash of the object {name: text}, written here member by member: the texts run to
    // megabytes, and a JSON object would hold and convert each of them again before writing.
    QByteArray bytes;
    qsizetype size = 2;
    for (const auto &member : members)
        size += member.second.size() + 16;
    bytes.reserve(size);
    bytes.append('{');
    for (const auto &[name, text] : members) {
        if (bytes.size() > 1)
            bytes.append(',');
        bytes.append('"').append(name).append("\":");
        Json::writeUtf8String(bytes, text);
    }
    bytes.append('}');
    return PolicyKit::PayloadHash::ofCanonical(bytes);
}

} // namespace TodayBuilderDetail

} // namespace Corvick
