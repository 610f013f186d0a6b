// Writes that leave a row alone when it already holds the value: a save of unchanged records then
// dirties no page of corvick.db, and its commit has nothing to write or sync.
#pragma once

#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

// Sets one key of the kv table, unless it already holds exactly this text.
void writeSetting(SQLite &db, const QString &key, const QString &value);

} // namespace Corvick
