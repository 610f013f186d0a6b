// Setup's progress and the notes folders, on the store.
#include "CorvickCore/Setup/StoreSetupActions.hpp"

#include "CorvickCore/Presenters/SetupProgress.hpp"
#include "CorvickCore/Store/StoreVaultSettings.hpp"

namespace Corvick {

bool StoreSetupActions::setSetupStep(std::optional<SetupStep> step)
{
    return SetupProgress::setSetupStep(m_store, step);
}

bool StoreSetupActions::completeSetup()
{
    return SetupProgress::completeSetup(m_store);
}

void StoreSetupActions::saveVaultSettings(const VaultSettings &settings)
{
    StoreVaultSettings::saveVaultSettings(m_store, settings);
}

} // namespace Corvick
