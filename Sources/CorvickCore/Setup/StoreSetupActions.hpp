// The setup flow's and the main window's setup requests carried out on a store: the window's over
// the engine's store, a test's over its own.
#pragma once

#include "CorvickCore/ScreenPorts/SetupActions.hpp"

namespace Corvick {

class Store;

class StoreSetupActions final : public SetupActions
{
public:
    // `store` must outlive the actions.
    explicit StoreSetupActions(Store &store)
        : m_store(store)
    {
    }
    bool setSetupStep(std::optional<SetupStep> step) override;
    bool completeSetup() override;
    void saveVaultSettings(const VaultSettings &settings) override;

private:
    Store &m_store;
};

} // namespace Corvick
