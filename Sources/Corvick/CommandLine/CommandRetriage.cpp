// The --retriage command mode: forget what was triaged and wind the collection cursors back, so
// that the next check reads the look-back window again. It reads and triages nothing itself.
#include "Corvick/CommandLine/CommandFrame.hpp"
#include "CorvickCore/Triage/Retriage.hpp"

#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

QCoro::Task<int> runRetriageCommand(CommandContext &context)
{
    Store &store = context.openStore();
    // A demo data folder is not refused.
    if (context.refuseReadOnly(store, QStringLiteral("Data folder is locked. Quit Corvick first.")))
        co_return 1;
    const bool mailOnly = context.request().arguments.contains(QStringLiteral("mail"));
    const qsizetype cleared = rewindCursorsForRetriage(store.state(), mailOnly);
    if (!store.save()) {
        context.print(store.lastError().value_or(QStringLiteral("Couldn't save.")));
        co_return 1;
    }
    context.print(QStringLiteral("Cleared %1 checked conversations. The next check re-reads the last %2 hours.")
                      .arg(cleared)
                      .arg(store.config().lookbackHours));
    co_return 0;
}

} // namespace Corvick
