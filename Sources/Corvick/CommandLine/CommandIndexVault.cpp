// The --index-vault command mode: one whole-vault reindex of the configured notes, without a watcher.
#include "Corvick/CommandLine/CommandFrame.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Vault/Vault.hpp"

namespace Corvick {

QCoro::Task<int> runIndexVaultCommand(CommandContext &context)
{
    Store &store = context.openStore();
    if (context.refuseReadOnly(store, QStringLiteral("Data folder is locked")))
        co_return 1;
    QString failure;
    try {
        VaultConnector connector(store.home());
        const VaultKit::ReindexReport report = connector.index().reindexAll();
        context.print(QStringLiteral("Vault: %1 added, %2 updated, %3 removed")
                          .arg(report.added.size())
                          .arg(report.updated.size())
                          .arg(report.removed.size()));
        co_return 0;
    } catch (const Error &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    context.print(QStringLiteral("Vault: ") + failure);
    co_return 1;
}

} // namespace Corvick
