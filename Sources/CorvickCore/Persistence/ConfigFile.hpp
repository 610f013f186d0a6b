// Rewriting config.json in the store's form from a whole configuration.
#pragma once

#include "CorvickCore/Domain/Config.hpp"

#include <QString>

namespace Corvick::ConfigFile {

// The file's name in the data folder; the one place that names it.
inline constexpr QLatin1String name{"config.json"};

// Writes `config` to config.json in `folder`: pretty, two-space, sorted keys, 0600 through an atomic
// rewrite. Keys of the present file that the configuration does not know are kept, so settings
// of a newer program survive. A present file that does not read as settings is left as it is: that
// throws CorvickError naming it, as a failed write does.
void write(const QString &folder, const Config &config);

} // namespace Corvick::ConfigFile
