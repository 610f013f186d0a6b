#include "CorvickCore/Platform/SecretStore.hpp"
#include "CorvickCore/Platform/PlatformLog.hpp"

#include "CorvickCore/Support/Error.hpp"

namespace Corvick {

SecretStoreUnavailable::SecretStoreUnavailable()
    : CorvickError(QStringLiteral("No keyring answered: Corvick keeps app credentials in the desktop's keyring (a "
                                  "Secret Service such as GNOME Keyring), and none is running."))
{
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString account)
{
    const auto it = values.constFind(account);
    if (it == values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecretStore::write(QString account, QString value)
{
    values.insert(account, value);
    co_return;
}

QCoro::Task<void> MemorySecretStore::remove(QString account)
{
    values.remove(account);
    co_return;
}

QCoro::Task<QString> KeychainSecrets::secret(QString slot)
{
    std::optional<QString> value;
    try {
        value = co_await store_->read(slot);
    } catch (const SecretStoreUnavailable &) {
        throw;
    } catch (const std::exception &error) {
        qWarning(platformLog) << "secret slot" << slot << "unreadable:" << error.what();
    }
    if (!value)
        throw CorvickError(QStringLiteral("Connector secret unavailable"));
    co_return *value;
}

} // namespace Corvick
