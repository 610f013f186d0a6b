#include "CorvickCore/Store/SavePlan.hpp"

namespace Corvick {

void CommittedRows::skipIn(SavePlan &plan) const
{
    plan.settings.removeIf([this](const std::pair<QString, QString> &row) {
        const auto held = settings.constFind(row.first);
        return held != settings.cend() && *held == row.second;
    });
    const auto untouched = [](const auto &held, const auto &now) { return held && held->isSharedWith(now); };
    plan.writeMemory = !untouched(memory, plan.memory);
    plan.writeQuestions = !untouched(questions, plan.questions);
    plan.writeFrames = !untouched(frames, plan.frames);
    plan.writeConnectorStates = !untouched(connectorStates, plan.connectorStates);
}

void CommittedRows::note(const SavePlan &plan)
{
    for (const auto &[key, text] : plan.settings)
        settings.insert(key, text);
    memory = plan.memory;
    questions = plan.questions;
    frames = plan.frames;
    connectorStates = plan.connectorStates;
}

} // namespace Corvick
