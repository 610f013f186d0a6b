// The step plan's chips and their state lines.
#include "Corvick/UI/Job/StepPlanModel.hpp"

#include "Corvick/UI/Job/JobFacts.hpp"
#include "CorvickCore/Ledger/EvaluationStamp.hpp"
#include "CorvickCore/Presenters/StepPresentation.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreViews.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"

#include <QHash>

#include <algorithm>

namespace Corvick::Job {

namespace {

QString firstCapital(const QString &word)
{
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

} // namespace

StepPlanModel::StepPlanModel(QObject *parent)
    : JobPart(parent)
    , m_chips({"stepID", "number", "title", "line", "marker", "current", "sweep"}, this)
{
    connect(&m_chips, &JobRowsModel::countChanged, this, &StepPlanModel::shownChanged);
}

void StepPlanModel::rebuild()
{
    const std::optional<Loop> job = loop();
    QList<JobRowsModel::Row> rows;
    if (!job) {
        m_chips.update(rows);
        return;
    }
    const JobFacts facts(*store(), *job);
    const QDateTime now = store()->clock().now();
    const QList<Step> &all = store()->steps();

    QList<Step> steps;
    for (const Step &step : StoreViews::steps(*store(), job->id)) {
        if (StepLifecycle::status(step) != StepStatus::rejected && StepLifecycle::status(step) != StepStatus::stale)
            steps.append(step);
    }
    const QList<Step> plan = StepPresentation::plan(steps);
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < plan.size(); ++i)
        position.insert(plan.at(i).id, i);

    auto stateLine = [&](const Step &step) -> QString {
        if (step.kind == StepKind::wait)
            return WaitPolicy::statusLine(step, now, zone());
        for (const Step &other : steps) {
            if (!step.dependsOn.contains(other.id) || !EvaluationStamp::isWatchingWait(other))
                continue;
            if (other.wait)
                return WaitPolicy::dependentLine(other.wait->name);
            break;
        }
        if (step.kind == StepKind::question && step.awaitsApproval())
            return QStringLiteral("Needs your answer");
        if (step.id == currentStepID())
            return QStringLiteral("Needs your approval");
        if (StepLifecycle::status(step) == StepStatus::doneByYou)
            return step.evidenceNote.value_or(QStringLiteral("Done by you"));
        if (StepLifecycle::status(step) == StepStatus::sent) {
            // One the owner scheduled went out as he approved it, at his time: his send, not one
            // Corvick made on its own.
            const bool scheduled =
                std::any_of(store()->heldSends().cbegin(), store()->heldSends().cend(), [&](const HeldSend &send) {
                    return send.stepID == step.id && send.kind() == HeldSend::Kind::scheduled &&
                           send.state == HeldSend::State::sent;
                });
            if (scheduled)
                return QStringLiteral("Sent your scheduled ") + messageNoun(step.channel);
            return QStringLiteral("Sent by Corvick \u00B7 accepted");
        }
        if (StepLifecycle::status(step) == StepStatus::later)
            return step.body;
        if (StepPresentation::state(step, all, now, zone()) != QLatin1String("Blocked"))
            return step.evidenceNote.value_or(firstCapital(step.status));
        // Named after the chip of the unfinished dependency listed last in the plan, so the number
        // points at a step the owner can see; with none listed there is nothing to point at.
        qsizetype last = -1;
        for (const QString &dependency : step.dependsOn) {
            const auto found = position.constFind(dependency);
            if (found != position.constEnd() && !plan.at(*found).completesDependency())
                last = std::max(last, *found);
        }
        if (last < 0)
            return QStringLiteral("Blocked");
        return QStringLiteral("Ready after step ") + QString::number(last + 1);
    };

    for (qsizetype i = 0; i < plan.size(); ++i) {
        const Step &step = plan.at(i);
        const bool current = step.id == currentStepID();
        QString marker = QStringLiteral("plain");
        if (step.completesDependency())
            marker = QStringLiteral("done");
        else if (step.kind == StepKind::wait)
            marker = QStringLiteral("waiting");
        else if (current)
            marker = QStringLiteral("current");
        const bool sweep = EvaluationStamp::isWatchingWait(step);
        rows.append({step.id, {step.id, int(i + 1), facts.stepTitle(step), stateLine(step), marker, current, sweep}});
    }
    m_chips.update(rows);
}

} // namespace Corvick::Job
