// The faucet-repair demo job: a tenant's leak report, the owner's question to the plumber, and
// the store's own intake, evidence, wait and evaluation moving the job on. No model runs.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace Corvick {

class Store;

namespace FaucetFixture {

// "faucet-elm".
[[nodiscard]] QString loopID();

// Installs the job as of `now`, the anchor being the latest 15:45 in `zone` at or before `now`.
// With the job present already, only re-adds to "pmg" what it names and the index lost (then saves
// and writes projects.json), and leaves the job alone. Saves once, then writes projects.json.
// Throws CorvickError "Couldn't save faucet fixture" when the save fails, or the write's error.
void install(Store &store, const QDateTime &now, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace FaucetFixture
} // namespace Corvick
