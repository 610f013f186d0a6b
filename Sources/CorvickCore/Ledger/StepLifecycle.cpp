// Step status moves.
#include "CorvickCore/Ledger/StepLifecycle.hpp"

#include "CorvickCore/Domain/Step.hpp"

#include <initializer_list>

namespace Corvick::StepLifecycle {

namespace {

bool isAnyOf(StepStatus status, std::initializer_list<StepStatus> words)
{
    for (const StepStatus word : words)
        if (status == word)
            return true;
    return false;
}

// Sets `to` when `admitted` holds for the present status.
bool moveIf(Step &step, bool admitted, StepStatus to)
{
    if (!admitted)
        return false;
    step.status = toWord(to);
    return true;
}

} // namespace

StepStatus status(const Step &step)
{
    return stepStatusFromWord(step.status);
}

bool plan(Step &step, StepStatus first)
{
    using enum StepStatus;
    return moveIf(step, isAnyOf(first, {pending, later, watching, doneByYou}), first);
}

void carryOver(Step &step, StepStatus status)
{
    if (status != StepStatus::other)
        step.status = toWord(status);
}

bool claim(Step &step)
{
    return moveIf(step, isAnyOf(status(step), {StepStatus::pending, StepStatus::failed}), StepStatus::sending);
}

bool unclaim(Step &step, StepStatus previous)
{
    return moveIf(step,
                  status(step) == StepStatus::sending && isAnyOf(previous, {StepStatus::pending, StepStatus::failed}),
                  previous);
}

bool settle(Step &step, StepStatus outcome)
{
    return moveIf(step, isAnyOf(outcome, {StepStatus::sent, StepStatus::opened, StepStatus::failed}), outcome);
}

bool withdraw(Step &step)
{
    return moveIf(step, isAnyOf(status(step), {StepStatus::pending, StepStatus::failed}), StepStatus::stale);
}

bool outdate(Step &step)
{
    return moveIf(step, status(step) != StepStatus::sent, StepStatus::stale);
}

bool reject(Step &step)
{
    return moveIf(step, true, StepStatus::rejected);
}

bool answer(Step &step)
{
    return moveIf(step, true, StepStatus::answered);
}

bool doneByOwner(Step &step)
{
    return moveIf(step, !isAnyOf(status(step), {StepStatus::sent, StepStatus::opened}), StepStatus::doneByYou);
}

bool pasted(Step &step)
{
    return moveIf(step, status(step) == StepStatus::opened, StepStatus::doneByYou);
}

bool resolve(Step &step)
{
    return moveIf(step, status(step) == StepStatus::watching, StepStatus::resolved);
}

bool cancel(Step &step)
{
    return moveIf(step, status(step) == StepStatus::watching, StepStatus::cancelled);
}

} // namespace Corvick::StepLifecycle
