// The store's logging category, and the gateway's: the store writes the gateway's records, and
// the gateway's send path logs beside them.
#pragma once

#include "CorvickCore/Support/Log.hpp"

namespace Corvick {

CORVICK_LOGGING_CATEGORY(storeLog, "corvick.store")
CORVICK_LOGGING_CATEGORY(gatewayLog, "corvick.gateway")

} // namespace Corvick
