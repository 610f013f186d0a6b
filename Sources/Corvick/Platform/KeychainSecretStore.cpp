#include "Corvick/Platform/KeychainSecretStore.hpp"

#include "CorvickCore/Support/Error.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <chrono>

namespace Corvick {

namespace {
// Whether any keyring service can answer on the session bus, running or startable on demand.
bool keyringReachable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    static const QStringList services{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
                                      QStringLiteral("org.kde.kwalletd6")};
    const QStringList activatable = bus.interface()->activatableServiceNames().value();
    for (const QString &service : services)
        if (bus.interface()->isServiceRegistered(service).value() || activatable.contains(service))
            return true;
    return false;
}
} // namespace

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
    if (job.error() == QKeychain::EntryNotFound) {
        // With no keyring on the bus at all the answer is also "not found"; that is a failure to
        // read, not an absent secret.
        if (!keyringReachable())
            throw CorvickError(QStringLiteral("The keychain could not be read: no keyring service is running"));
        co_return std::nullopt;
    }
    if (job.error() != QKeychain::NoError)
        throw CorvickError(QStringLiteral("The keychain could not be read: ") + job.errorString());
    co_return job.textData();
}

} // namespace Corvick
