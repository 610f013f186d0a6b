// Which question of a job the screens ask.
#include "CorvickCore/Presenters/OpenQuestion.hpp"

#include "CorvickCore/AgentPlan/AgentSteps.hpp"

namespace Corvick::OpenQuestion {

bool waitsForAnswer(const Step &step)
{
    return step.kind == StepKind::question && step.awaitsApproval() && !step.id.startsWith(QLatin1String("attach:"));
}

std::optional<Step> of(const QList<Step> &jobSteps)
{
    for (const Step &step : jobSteps)
        if (waitsForAnswer(step))
            return step;
    return std::nullopt;
}

bool handOffFailed(const Loop &loop, bool asking)
{
    // A failed run leaves the job in needsInput; a later evaluation that moves it on makes the old
    // failure history.
    return loop.state == LoopState::needsInput && loop.agentState.value_or(QString()) == u"failed" && !asking;
}

bool asksRouting(const Step &step)
{
    return step.kind == StepKind::question && step.body.startsWith(AgentSteps::kRoutingQuestion);
}

QString routingText()
{
    return AgentSteps::kRoutingQuestion.trimmed().toString();
}

QString draftBody(const Step &step)
{
    return asksRouting(step) ? step.body.mid(AgentSteps::kRoutingQuestion.size()) : step.body;
}

} // namespace Corvick::OpenQuestion
