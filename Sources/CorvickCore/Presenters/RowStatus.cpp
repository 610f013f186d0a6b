// The row status rules.
#include "CorvickCore/Presenters/RowStatus.hpp"

#include "CorvickCore/Alerts/AgentJobs.hpp"
#include "CorvickCore/Ledger/EvaluationStamp.hpp"
#include "CorvickCore/Presenters/OpenQuestion.hpp"
#include "CorvickCore/Presenters/StepPresentation.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"

#include <algorithm>

namespace Corvick {

StepsByLoop::StepsByLoop(QList<Step> steps, std::optional<QSet<QString>> jobs)
    : m_steps(std::move(steps))
    , m_jobs(std::move(jobs))
{
    index();
}

StepsByLoop::StepsByLoop(QList<Step> steps, StepPositionsByJob byLoop)
    : m_steps(std::move(steps))
    , m_given(std::move(byLoop))
{
}

StepsByLoop::StepsByLoop(const Store &store)
    : m_store(&store)
{
}

const QList<Step> &StepsByLoop::all() const
{
    return m_store ? m_store->steps() : m_steps;
}

void StepsByLoop::index() const
{
    if (m_indexed)
        return;
    m_indexed = true;
    const qsizetype room = m_jobs ? m_jobs->size() * 4 : m_steps.size();
    if (!m_given)
        m_byLoop.reserve(room);
    m_byID.reserve(room);
    for (qsizetype i = 0; i < m_steps.size(); ++i) {
        const Step &step = m_steps.at(i);
        if (m_jobs && (!step.loopID || !m_jobs->contains(*step.loopID)))
            continue;
        if (step.loopID && !m_given)
            m_byLoop[*step.loopID].append(i);
        if (!m_byID.contains(step.id))
            m_byID.insert(step.id, i);
    }
}

QList<qsizetype> StepsByLoop::positionsOf(const QString &loopID) const
{
    if (m_store)
        return m_store->stepsInGroup(loopID);
    if (m_given)
        return m_given->value(loopID);
    index();
    return m_byLoop.value(loopID);
}

QList<Step> StepsByLoop::of(const QString &loopID) const
{
    const QList<qsizetype> positions = positionsOf(loopID);
    const QList<Step> &steps = all();
    QList<Step> own;
    own.reserve(positions.size());
    for (const qsizetype position : positions)
        own.append(steps.at(position));
    return own;
}

const Step *StepsByLoop::find(const QString &stepID) const
{
    if (m_store) {
        const std::optional<qsizetype> position = m_store->stepsPosition(stepID);
        return position ? &m_store->steps().at(*position) : nullptr;
    }
    index();
    const auto found = m_byID.constFind(stepID);
    return found == m_byID.cend() ? nullptr : &m_steps.at(*found);
}

namespace RowStatus {

QList<Step> watchingWaits(const Loop &loop, const StepsByLoop &steps)
{
    QList<Step> waits;
    if (loop.state == LoopState::done)
        return waits;
    for (const Step &step : steps.of(loop.id)) {
        if (EvaluationStamp::isWatchingWait(step))
            waits.append(step);
    }
    return waits;
}

QString text(const Loop &loop, const StepsByLoop &steps, const QDateTime &now, const QTimeZone &zone,
             const QSet<QString> &unsettled)
{
    const QList<Step> own = steps.of(loop.id);
    if (loop.state != LoopState::done) {
        for (const Step &step : own) {
            if (EvaluationStamp::isWatchingWait(step))
                return WaitPolicy::statusLine(step, now, zone);
        }
    }
    for (const Step &step : own) {
        // A job's dependencies are its own steps, so its list stands in for all of them.
        if (!StepPresentation::readyToApprove(step, own))
            continue;
        if (unsettled.contains(step.id))
            return QStringLiteral("Did it go out?");
        // "Text ready", "Email ready", "Slack reply ready"; a step on no channel is a text.
        return QString::fromUtf16(traits(namedAs(step.channel)).draftWord) + QStringLiteral(" ready");
    }
    if (loop.urgency == Urgency::priority && loop.source != Source::calendar) {
        // Whole minutes, truncated toward zero in integers.
        const qint64 minutes = loop.lastInboundAt.msecsTo(now) / 60000;
        if (minutes > 119)
            return QStringLiteral("Needs you now");
        return QStringLiteral("No reply · ") + QString::number(std::max<qint64>(1, minutes)) + QStringLiteral(" min");
    }
    switch (loop.state) {
    case LoopState::sent:
    case LoopState::waitingOnThem:
        return QStringLiteral("Waiting on them");
    case LoopState::needsInput:
        // A run that failed asks nothing: the owner reads what happened, not a question to answer.
        if (OpenQuestion::handOffFailed(loop, OpenQuestion::of(own).has_value()))
            return AgentJobs::displayName(loop.agentRunner.value_or(QString())) + QStringLiteral(" couldn't finish");
        return QStringLiteral("Answer");
    case LoopState::promised:
        return QStringLiteral("You promised a follow-up");
    default:
        break;
    }
    if (loop.source == Source::calendar)
        return loop.action.isEmpty() ? QStringLiteral("On your calendar") : loop.action;
    if (loop.state == LoopState::working)
        return QStringLiteral("Agent working…");
    return loop.action.isEmpty() ? QStringLiteral("Needs a reply") : loop.action;
}

Tone tone(const Loop &loop, const StepsByLoop &steps)
{
    if (loop.urgency == Urgency::priority && loop.source != Source::calendar)
        return {QStringLiteral("urgent"), QStringLiteral("urgentSoft")};
    const QList<Step> own = steps.of(loop.id);
    // The colour counts every draft awaiting approval, a blocked one too.
    if (std::any_of(own.cbegin(), own.cend(),
                    [](const Step &step) { return step.kind == StepKind::draft && step.awaitsApproval(); }))
        return {QStringLiteral("agentInk"), QStringLiteral("agentSoft")};
    if (loop.source == Source::calendar || loop.state == LoopState::promised)
        return {QStringLiteral("soon"), QStringLiteral("soonSoft")};
    if (loop.state == LoopState::waitingOnThem || loop.state == LoopState::sent)
        return {QStringLiteral("ink2"), QStringLiteral("group")};
    return {QStringLiteral("wait"), QStringLiteral("waitSoft")};
}

} // namespace RowStatus

} // namespace Corvick
