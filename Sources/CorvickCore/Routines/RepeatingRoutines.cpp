#include "CorvickCore/Routines/RepeatingRoutines.hpp"

#include "CorvickCore/Store/Store.hpp"

namespace Corvick::RepeatingRoutines {

using PolicyKit::RepeatRule;
using PolicyKit::Routine;
using PolicyKit::RoutineTrigger;

namespace {

const RepeatRule *repeatRule(const Routine &routine)
{
    const auto *repeating = std::get_if<RoutineTrigger::Repeating>(&routine.trigger.value);
    return repeating ? &repeating->rule : nullptr;
}

} // namespace

void seedRepeat(Store &store, const Routine &routine, const QDateTime &now, const QTimeZone &zone)
{
    const RepeatRule *rule = repeatRule(routine);
    if (!rule)
        return;
    if (const auto occurrence = rule->lastOccurrence(now, zone))
        store.routineFires().insert(routine.id(), RepeatRule::key(*occurrence, zone));
}

QStringList fireRepeatingRoutines(Store &store, const QDateTime &now, const QTimeZone &zone, const CreateJob &createJob)
{
    if (store.readOnly() || store.paused() || store.isDemoData() || !store.setupCompletedAt())
        return {};
    const QList<Loop> loopsBefore = store.loops();
    const TextMap firesBefore = store.routineFires();
    const auto rollBack = [&] {
        store.setLoops(loopsBefore);
        store.routineFires() = firesBefore;
    };

    QStringList created;
    // A copy: making a job must not move the routine being read.
    const QList<Routine> routines = store.routines();
    for (const Routine &routine : routines) {
        const RepeatRule *rule = repeatRule(routine);
        if (routine.status != Routine::Status::Active || !rule)
            continue;
        const auto occurrence = rule->lastOccurrence(now, zone);
        if (!occurrence)
            continue;
        const QString key = RepeatRule::key(*occurrence, zone);
        TextMap &fires = store.routineFires();
        const auto recorded = fires.constFind(routine.id());
        if (recorded == fires.cend()) {
            fires.insert(routine.id(), key);
            continue;
        }
        // Keys are local "yyyy-MM-dd HH:mm" texts, so text order is time order.
        if (*recorded >= key)
            continue;
        const QString routineTag = QStringLiteral("routine:") + routine.id();
        const QString occurrenceTag = routineTag + QLatin1Char('@') + key;
        const bool hasJob = std::any_of(store.loops().cbegin(), store.loops().cend(),
                                        [&](const Loop &loop) { return loop.triggers.contains(occurrenceTag); });
        if (hasJob) {
            fires.insert(routine.id(), key);
            continue;
        }
        QString loopID;
        try {
            loopID = createJob(routine.rules.join(QLatin1Char('\n')), now);
        } catch (...) {
            rollBack();
            throw;
        }
        if (const auto at = store.index(loopID)) {
            store.editLoop(*at, [&](Loop &loop) {
                loop.title = routine.title;
                loop.projectID = routine.projectID;
                loop.handler = routineTag;
                loop.triggers = {occurrenceTag, routineTag};
            });
        }
        created.append(loopID);
        store.routineFires().insert(routine.id(), key);
    }
    if (created.isEmpty() && store.routineFires() == firesBefore)
        return {};
    if (!store.save()) {
        rollBack();
        throw CorvickError(QStringLiteral("Couldn't save repeating tasks."));
    }
    return created;
}

} // namespace Corvick::RepeatingRoutines
