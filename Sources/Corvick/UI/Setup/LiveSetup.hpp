// The setup view-model's services as the application runs it: the live probe and paths, Mail's
// account count, the agent search, the notification service check, the phone-line source for the
// key check, and the desktop.
#pragma once

#include "Corvick/UI/Setup/SetupViewModel.hpp"

namespace Corvick::Setup {

// `startEngine` and `reloadVault` reach the engine; `secrets` is the program's secret store.
[[nodiscard]] SetupViewModel::Services liveServices(std::shared_ptr<SetupDesktop> desktop,
                                                    std::shared_ptr<SecretStore> secrets, const QString &quoWebURL,
                                                    std::function<void()> startEngine,
                                                    std::function<void()> reloadVault);

} // namespace Corvick::Setup
