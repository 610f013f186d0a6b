// Which question of a job the screens ask.
#include "CorvickCore/Presenters/OpenQuestion.hpp"

#include "CorvickCore/AgentPlan/AgentSteps.hpp"

namespace Corvick::OpenQuestion {

std::optional<Step> of(const QList<Step> &jobSteps)
{
    for (const Step &step : jobSteps)
        if (step.kind == StepKind::question && step.awaitsApproval() && !step.id.startsWith(QLatin1String("attach:")))
            return step;
    return std::nullopt;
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
