// Calendar-born jobs.
#include "CorvickCore/Ledger/CalendarLifecycle.hpp"

#include "CorvickCore/Domain/Event.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"

#include <cmath>

namespace Corvick::CalendarLifecycle {

namespace {
// Whole seconds cut towards zero, or nothing when the value has no int64 form (casting such a
// double is undefined behaviour).
std::optional<qint64> wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    const double whole = std::trunc(seconds);
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(whole);
}
} // namespace

void update(Loop &loop, const Event &event, QList<Step> &steps, const Clock &clock)
{
    if (loop.startsAt && *loop.startsAt == event.start)
        return;
    for (Step &step : steps)
        if (step.loopID == loop.id && step.kind == StepKind::draft)
            StepLifecycle::outdate(step);
    loop.startsAt = event.start;
    loop.endsAt = event.end;
    loop.dueAt = event.start;
    loop.updatedAt = clock.now();
}

std::optional<QString> closingReason(const Loop &loop, const QSet<QString> &occurrenceIDs, const QDateTime &now,
                                     const QDateTime &windowEnd)
{
    if (loop.source != Source::calendar || loop.state == LoopState::done)
        return std::nullopt;
    if (loop.endsAt && *loop.endsAt < now)
        return QStringLiteral("Event ended");
    if (loop.startsAt && *loop.startsAt > now && *loop.startsAt <= windowEnd) {
        bool listed = occurrenceIDs.contains(loop.id);
        for (const QString &trigger : loop.triggers)
            listed = listed || occurrenceIDs.contains(trigger);
        if (!listed)
            return loop.origin == LoopOrigin::legacy ? QStringLiteral("Calendar occurrence changed or was removed")
                                                     : QStringLiteral("Removed from calendar");
    }
    return std::nullopt;
}

QString occurrenceID(qint64 eventID, double start, std::optional<double> original, bool recurring)
{
    const QString base = QStringLiteral("cal:") + QString::number(eventID);
    if (!original && !recurring)
        return base;
    const auto seconds = wholeSeconds(original.value_or(start));
    if (!seconds)
        return base;
    return base + QLatin1Char(':') + QString::number(*seconds);
}

} // namespace Corvick::CalendarLifecycle
