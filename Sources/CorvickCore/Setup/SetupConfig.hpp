// Every edit of config.json the screens ask for (through SourceActions): the store's read-only
// state respected, the file's present contents merged, an unreadable file never overwritten.
#pragma once

#include "CorvickCore/Domain/Config.hpp"

#include <functional>

namespace Corvick {

class Store;

namespace SetupConfig {

// Merges `config` into config.json (atomic 0600 rewrite) and tells the store's observers. Throws
// CorvickError: the store's read-only reason or "Settings are read only." (nothing read or
// written), "config.json couldn't be read, so it wasn't changed: …", or the write's failure.
void saveConfig(Store &store, const Config &config);

// Reads config.json (the defaults when it does not exist), lets `change` edit it once and saves it
// through saveConfig. An unreadable file throws before `change` runs.
void updateConfig(Store &store, const std::function<void(Config &)> &change);

} // namespace SetupConfig

} // namespace Corvick
