// The setup view-model's services as the application runs it: the live probe and paths, Mail's
// account count, the agent search, the notification service check, the phone-line source for the
// key check, and the desktop.
#pragma once

#include "Corvick/Readers/QuoSource.hpp"
#include "Corvick/UI/Setup/SetupViewModel.hpp"

namespace Corvick::Setup {

// The key check's lister: the names of the key's lines, read by the phone-line source from `api`
// (the service itself unless a test gives its own host and transport).
[[nodiscard]] std::function<std::unique_ptr<QuoLineLister>(const QString &key)>
quoLineLister(QString webURL, QString api = QuoSource::apiRoot, QuoSource::Services services = {});

// `startEngine` and `reloadVault` reach the engine; `secrets` is the program's secret store.
[[nodiscard]] SetupViewModel::Services liveServices(std::shared_ptr<SetupDesktop> desktop,
                                                    std::shared_ptr<SecretStore> secrets, const QString &quoWebURL,
                                                    std::function<void()> startEngine,
                                                    std::function<void()> reloadVault);

} // namespace Corvick::Setup
