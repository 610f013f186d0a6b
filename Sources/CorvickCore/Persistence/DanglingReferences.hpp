// Keeps one stale reference from failing every later save: a COMMIT refused by the deferred
// foreign-key check is repaired (the dangling column written as NULL, a dangling link row dropped),
// each repair logged, and committed again.
#pragma once

#include "CorvickCore/Support/Foundation.hpp"

#include <functional>

namespace Corvick {

// Runs COMMIT inside an open transaction; repairs and retries once when the deferred foreign keys
// refuse it. Throws the commit's error when it still fails (the transaction is then still open).
void commitRepairingReferences(SQLite &db, const std::function<void(const QString &)> &log);

// Inserts one link row (owner, other) per entry of `others` with `sql`, each pair once: a repeated
// entry would break the pair's key and every later save with it. Repeats are passed to `repeated`.
void insertPairsOnce(SQLite &db, const char *sql, const QString &owner, const QStringList &others,
                     const std::function<void(const QString &)> &repeated);

} // namespace Corvick
