// What the setup flow and the main window ask of the store as the owner walks setup: where he
// stands in it, its completion, and the notes folders he chose. All of it touches only the store:
// Setup/StoreSetupActions carries it out, for the window over the engine's store.
#pragma once

#include "CorvickCore/Domain/SetupState.hpp"
#include "CorvickCore/Domain/VaultSettings.hpp"

#include <optional>

namespace Corvick {

class SetupActions
{
public:
    virtual ~SetupActions() = default;
    // Stores the step (none clears it) and saves (SetupProgress::setSetupStep). False for a
    // read-only store or a failed save, which puts the previous step back.
    virtual bool setSetupStep(std::optional<SetupStep> step) = 0;
    // Records setup as complete and saves (SetupProgress::completeSetup); false as setSetupStep.
    virtual bool completeSetup() = 0;
    // Replaces vault.json (StoreVaultSettings::saveVaultSettings); throws as it does.
    virtual void saveVaultSettings(const VaultSettings &settings) = 0;
};

} // namespace Corvick
