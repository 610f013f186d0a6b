// The All jobs filter and the builder's all-jobs list.
#include "CorvickCore/Presenters/AllLoopsQuery.hpp"

#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

bool AllLoopsQuery::matches(const Loop &loop) const
{
    if (!text.isEmpty() &&
        !Text::containsFolded(loop.contact + QLatin1Char(' ') + loop.title + QLatin1Char(' ') + loop.why, text))
        return false;
    if (!person.isEmpty() && loop.contact != person)
        return false;
    if (!project.isEmpty() && loop.projectID != project)
        return false;
    if (!state.isEmpty() && toWord(loop.state) != state)
        return false;
    return source.isEmpty() || toWord(loop.source) == source;
}

QList<Loop> AllLoopsQuery::select(const QList<Loop> &loops, const QList<Step> &steps,
                                  const QList<SourceFreshness> &freshness, const QDateTime &now,
                                  const QTimeZone &zone) const
{
    return TodayBuilder::allLoops(loops, steps, freshness, {}, {}, std::nullopt, *this, now, ProjectIndex(), zone);
}

QList<Loop> TodayBuilder::allLoops(const QList<Loop> &loops, const QList<Step> &steps,
                                   const QList<SourceFreshness> &freshness, const QList<HeldSend> &heldSends,
                                   const QList<SendAttempt> &sendAttempts, const std::optional<QDateTime> &lastSeenAt,
                                   const AllLoopsQuery &filter, const QDateTime &now, const ProjectIndex &projects,
                                   const QTimeZone &zone)
{
    const auto narrowed = [&](const QList<Loop> &list) {
        QList<Loop> kept;
        for (const Loop &loop : list) {
            if (filter.matches(loop))
                kept.append(loop);
        }
        return kept;
    };
    if (filter.todaySection.isEmpty())
        return narrowed(loops);
    const TodayDigest digest =
        build(loops, steps, freshness, heldSends, sendAttempts, lastSeenAt, now, everything, projects, zone);
    QList<Loop> start;
    if (filter.todaySection == QLatin1String("urgent"))
        start = digest.emergencies;
    else if (const auto section = digest.sections.constFind(filter.todaySection); section != digest.sections.constEnd())
        start = section->items;
    else
        start = loops;
    if (filter.todaySection == TodayDigest::handledKey) {
        // Jobs whose held send went out after the last look, though they may still be open.
        QSet<QString> wanted;
        for (const HeldSend &send : digest.autoSent)
            wanted.insert(send.stepID);
        QHash<QString, qsizetype> firstStep;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QString &id = steps.at(i).id;
            if (wanted.contains(id) && !firstStep.contains(id))
                firstStep.insert(id, i);
        }
        QSet<QString> collected;
        for (const HeldSend &send : digest.autoSent) {
            const auto found = firstStep.constFind(send.stepID);
            if (found != firstStep.constEnd() && steps.at(*found).loopID)
                collected.insert(*steps.at(*found).loopID);
        }
        QSet<QString> present;
        for (const Loop &loop : std::as_const(start))
            present.insert(loop.id);
        for (const Loop &loop : loops) {
            if (collected.contains(loop.id) && !present.contains(loop.id)) {
                start.append(loop);
                present.insert(loop.id);
            }
        }
    }
    return narrowed(start);
}

QList<Loop> TodayBuilder::allLoops(const Store &store, const AllLoopsQuery &filter, const QDateTime &now,
                                   const QTimeZone &zone)
{
    return allLoops(store.loops(), store.steps(), store.freshness(), store.heldSends(), store.sendAttempts(),
                    store.todayLastSeen(), filter, now, store.projects(), zone);
}

} // namespace Corvick
