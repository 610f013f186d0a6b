#include "Corvick/Platform/KeychainSecretStore.hpp"

#include "CorvickCore/Support/Error.hpp"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <chrono>

namespace Corvick {

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString account)
{
    QKeychain::ReadPasswordJob job(QStringLiteral("Corvick"));
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(account);
    job.start();
    // A keychain that never answers must not hold the lookup for ever.
    const auto finished = co_await qCoro(&job, &QKeychain::Job::finished, std::chrono::seconds(30));
    if (!finished)
        throw CorvickError(QStringLiteral("The keychain did not answer"));
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job.error() != QKeychain::NoError)
        throw CorvickError(QStringLiteral("The keychain could not be read: ") + job.errorString());
    co_return job.textData();
}

} // namespace Corvick
