// Step-list helpers of the wait operations.
#include "CorvickCore/Waits/WaitSteps.hpp"

#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick::WaitSteps {

std::optional<qsizetype> firstStep(const QList<Step> &steps, const QString &id)
{
    for (qsizetype i = 0; i < steps.size(); ++i)
        if (steps.at(i).id == id)
            return i;
    return std::nullopt;
}

void replaceDependency(QStringList &dependsOn, const QString &from, const QString &to)
{
    for (QString &dependency : dependsOn)
        if (dependency == from)
            dependency = to;
}

std::optional<qint64> activityVersion(const Store &store, const std::optional<QString> &conversationID)
{
    if (!conversationID)
        return std::nullopt;
    const QList<qsizetype> positions = store.conversationIndex().byID.value(*conversationID);
    if (positions.isEmpty())
        return std::nullopt;
    return store.conversations().at(positions.first()).activityVersion;
}

void redraft(Step &step, const QDateTime &now)
{
    StepLifecycle::plan(step, StepStatus::pending);
    step.createdAt = now;
    step.revision = 1;
    step.by = kWrittenBy;
    step.routineID.reset();
    step.routineTriggerKey.reset();
    step.playbookRuleID.reset();
    step.runID.reset();
    step.error.reset();
    step.evidenceMessageID.reset();
    step.evidenceNote.reset();
    step.decidedAt.reset();
}

qint64 wholeSeconds(const QDateTime &instant)
{
    const qint64 ms = instant.toMSecsSinceEpoch();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

} // namespace Corvick::WaitSteps
