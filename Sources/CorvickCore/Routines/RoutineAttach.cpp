// Attaching routines to jobs.
#include "CorvickCore/Routines/RoutineAttach.hpp"

#include "CorvickCore/Store/Store.hpp"

#include <algorithm>

namespace Corvick {

namespace {

const QString kRoutinePrefix = QStringLiteral("routine:");

bool isActive(const PolicyKit::Routine &routine)
{
    return routine.status == PolicyKit::Routine::Status::Active;
}

} // namespace

void attachRoutine(Store &store, const QString &routineID, const QString &loopID)
{
    const QList<PolicyKit::Routine> &routines = store.routines();
    const auto routine = std::find_if(routines.begin(), routines.end(), [&](const PolicyKit::Routine &candidate) {
        return candidate.id() == routineID && isActive(candidate);
    });
    if (routine == routines.end())
        return;
    const std::optional<qsizetype> index = store.index(loopID);
    if (!index)
        return;
    const Loop &loop = store.loops().at(*index);
    if (routine->projectID && loop.projectID != routine->projectID)
        return;

    const QString trigger = kRoutinePrefix + routineID;
    const bool addTrigger = !loop.triggers.contains(trigger);
    bool takeOver = loop.handler == QLatin1String("you");
    if (!takeOver && loop.handler.startsWith(kRoutinePrefix)) {
        // A handler naming a routine that is paused, proposed or gone no longer governs the job.
        takeOver = std::none_of(routines.begin(), routines.end(), [&](const PolicyKit::Routine &candidate) {
            return isActive(candidate) && kRoutinePrefix + candidate.id() == loop.handler;
        });
    }
    if (!addTrigger && !takeOver)
        return;
    store.editLoop(*index, [&](Loop &edited) {
        if (addTrigger)
            edited.triggers.append(trigger);
        if (takeOver)
            edited.handler = trigger;
    });
}

} // namespace Corvick
