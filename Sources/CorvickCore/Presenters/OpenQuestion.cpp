// Which question of a job the screens ask.
#include "CorvickCore/Presenters/OpenQuestion.hpp"

#include "CorvickCore/AgentPlan/AgentSteps.hpp"
#include "CorvickCore/Presenters/StepPresentation.hpp"

namespace Corvick::OpenQuestion {

bool waitsForAnswer(const Step &step)
{
    // All three tests must hold: a question already settled no longer counts, nor does an
    // "attach:" one still waiting.
    return step.kind == StepKind::question && step.awaitsApproval() && !step.id.startsWith(QLatin1String("attach:"));
}

std::optional<Step> of(const QList<Step> &jobSteps)
{
    for (const Step &step : jobSteps)
        if (waitsForAnswer(step))
            return step;
    return std::nullopt;
}

std::optional<Step> offered(const QList<Step> &jobSteps)
{
    // Three separate passes make kind outrank position: an approvable draft in fourth place is
    // offered before a question in first. Each step is judged with the whole list, so `jobSteps`
    // must hold all the job's steps, not a selection.
    for (const Step &step : jobSteps)
        if (StepPresentation::approvable(step, jobSteps))
            return step;
    if (std::optional<Step> question = of(jobSteps))
        return question;
    // Results come last, so one awaiting approval stays hidden while a draft can be approved or a
    // question is open.
    for (const Step &step : jobSteps)
        if (step.kind == StepKind::result && step.awaitsApproval())
            return step;
    return std::nullopt;
}

bool handOffFailed(const Loop &loop, bool asking)
{
    // A failed run leaves the job in needsInput; a later evaluation that moves it on makes the old
    // failure history.
    return loop.state == LoopState::needsInput && loop.agentState.value_or(QString()) == u"failed" && !asking;
}

QString whyAsked(const ContextQuestion &question)
{
    QString missing;
    // With no default, the compiler can warn when a slot is added without its wording here; an
    // unlisted value would leave `missing` empty and return only the closing sentence.
    switch (question.slot) {
    case SlotName::who:
        missing = QStringLiteral("It isn\u2019t clear who is involved.");
        break;
    case SlotName::about:
        missing = QStringLiteral("It isn\u2019t clear which place or project this is about.");
        break;
    case SlotName::requestType:
        missing = QStringLiteral("It isn\u2019t clear what they\u2019re asking for.");
        break;
    case SlotName::decisionOwner:
        // The same slot has two causes: a question carrying a threshold is about a limit being
        // passed, one without is about no decider being known.
        missing = question.threshold ? QStringLiteral("This may be above the limit you set.")
                                     : QStringLiteral("Nobody has said yet who decides on these.");
        break;
    case SlotName::playbook:
        missing = QStringLiteral("There\u2019s no usual way to handle these yet.");
        break;
    case SlotName::constraints:
        missing = QStringLiteral("No deadlines or limits are known for this.");
        break;
    case SlotName::history:
        missing = QStringLiteral("No earlier work is known for this.");
        break;
    }
    // The leading space joins the two sentences, so the texts above end at their full stop.
    return missing + QStringLiteral(" Answer once and Corvick goes on with the reply.");
}

bool asksRouting(const Step &step)
{
    // Looks only at kind and opening text, not at whether the step still waits, so an answered
    // routing question matches too.
    return step.kind == StepKind::question && step.body.startsWith(AgentSteps::kRoutingQuestion);
}

QString routingText()
{
    // Only the displayed copy is trimmed; matching and cutting use the constant as it stands,
    // white space included.
    return AgentSteps::kRoutingQuestion.trimmed().toString();
}

QString draftBody(const Step &step)
{
    // Cutting by the constant's full length is sound because `asksRouting` has just confirmed the
    // body starts with it. A body holding the question alone gives an empty draft.
    return asksRouting(step) ? step.body.mid(AgentSteps::kRoutingQuestion.size()) : step.body;
}

} // namespace Corvick::OpenQuestion
