// The work-apps panel's services as the application runs it: the program's secret store and
// libcurl options, the sign-in's loopback listener, the browser (https only) and the clipboard.
#pragma once

#include "Corvick/UI/WorkApps/WorkAppsViewModel.hpp"

#include <memory>

namespace Corvick {
class SecretStore;
}

namespace Corvick::WorkAppsUI {

// `copy` puts text on the clipboard.
[[nodiscard]] WorkAppsViewModel::Services liveServices(std::shared_ptr<SecretStore> secrets,
                                                       std::function<void(const QString &)> copy);

} // namespace Corvick::WorkAppsUI
