// The setup view-model's services as the application runs it: the live probe and paths, Mail's
// account count, the agent search, the notification service check, the phone-line source for the
// key check, and the desktop.
#pragma once

#include "Corvick/UI/Setup/SetupViewModel.hpp"
#include "CorvickCore/PhoneLine/QuoSource.hpp"

namespace Corvick::Setup {

// The key check's lister: the names of the key's lines, read by the phone-line source from `api`
// (the service itself unless a test gives its own host and transport).
[[nodiscard]] std::function<std::unique_ptr<QuoLineLister>(const QString &key)>
quoLineLister(QString webURL, QString api, QuoSource::Services services);

// `startEngine` and `reloadVault` reach the engine; `secrets` is the program's secret store.
[[nodiscard]] SetupViewModel::Services liveServices(std::shared_ptr<SetupDesktop> desktop,
                                                    std::shared_ptr<SecretStore> secrets, const QString &quoWebURL,
                                                    std::function<void()> startEngine,
                                                    std::function<void()> reloadVault);

} // namespace Corvick::Setup
