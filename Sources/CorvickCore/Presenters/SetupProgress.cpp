// Setup progress over the store's two setup fields.
#include "CorvickCore/Presenters/SetupProgress.hpp"

#include "CorvickCore/Store/Store.hpp"

namespace Corvick::SetupProgress {

bool needsSetup(Store &store)
{
    if (store.isDemoData())
        return false;
    return !store.setupCompletedAt() || store.setupStep().has_value();
}

bool setSetupStep(Store &store, std::optional<SetupStep> step)
{
    if (store.readOnly())
        return false;
    const std::optional<SetupStep> previous = store.setupStep();
    store.setSetupStep(step);
    if (store.save())
        return true;
    store.setSetupStep(previous);
    return false;
}

bool completeSetup(Store &store)
{
    if (store.readOnly())
        return false;
    const std::optional<QDateTime> previousDate = store.setupCompletedAt();
    const std::optional<SetupStep> previousStep = store.setupStep();
    store.setSetupCompletedAt(previousDate ? previousDate : std::optional<QDateTime>(store.clock().now()));
    store.setSetupStep(std::nullopt);
    if (store.save())
        return true;
    store.setSetupCompletedAt(previousDate);
    store.setSetupStep(previousStep);
    return false;
}

} // namespace Corvick::SetupProgress
