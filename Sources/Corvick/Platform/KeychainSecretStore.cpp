#include "Corvick/Platform/KeychainSecretStore.hpp"

#include "CorvickCore/Support/Error.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <chrono>

namespace Corvick {

namespace {
const QString service = QStringLiteral("Corvick");
// A keychain that never answers must not hold the caller for ever.
constexpr std::chrono::seconds keychainTimeout(30);

void prepare(QKeychain::Job &job, const QString &account)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(account);
}

QCoro::Task<bool> finished(QKeychain::Job &job)
{
    job.start();
    const auto done = co_await qCoro(&job, &QKeychain::Job::finished, keychainTimeout);
    co_return done.has_value();
}

// Asked after a failure: whether a Secret Service is on the session bus at all (the failed call
// started it if the bus could). When none is, the failure is the missing keyring, said as such.
void throwWhenNoKeyring()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value())
        throw SecretStoreUnavailable();
}
} // namespace

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString account)
{
    QKeychain::ReadPasswordJob job(service);
    prepare(job, account);
    if (!co_await finished(job)) {
        throwWhenNoKeyring();
        throw CorvickError(QStringLiteral("The keychain did not answer"));
    }
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job.error() != QKeychain::NoError) {
        throwWhenNoKeyring();
        throw CorvickError(QStringLiteral("The keychain could not be read: ") + job.errorString());
    }
    co_return job.textData();
}

QCoro::Task<void> KeychainSecretStore::write(QString account, QString value)
{
    QKeychain::WritePasswordJob job(service);
    prepare(job, account);
    job.setTextData(value);
    if (!co_await finished(job)) {
        throwWhenNoKeyring();
        throw CorvickError(QStringLiteral("The keychain did not answer"));
    }
    if (job.error() != QKeychain::NoError) {
        throwWhenNoKeyring();
        throw CorvickError(QStringLiteral("The keychain could not be written: ") + job.errorString());
    }
}

QCoro::Task<void> KeychainSecretStore::remove(QString account)
{
    QKeychain::DeletePasswordJob job(service);
    prepare(job, account);
    if (!co_await finished(job)) {
        throwWhenNoKeyring();
        throw CorvickError(QStringLiteral("The keychain did not answer"));
    }
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
        throwWhenNoKeyring();
        throw CorvickError(QStringLiteral("The keychain entry could not be removed: ") + job.errorString());
    }
}

} // namespace Corvick
