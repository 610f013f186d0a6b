#include "CorvickCore/SourceConnector/WorkAppSecrets.hpp"
#include "CorvickCore/SourceConnector/SourceConnectorLog.hpp"

#include "CorvickCore/Support/Error.hpp"

namespace Corvick {

WorkAppSecrets::WorkAppSecrets(std::shared_ptr<SecretStore> store)
    : KeychainSecrets(store)
    , m_store(std::move(store))
{
}

QCoro::Task<void> WorkAppSecrets::set(QString value, QString key)
{
    bool saved = false;
    try {
        co_await m_store->write(key, value);
        saved = true;
    } catch (const SecretStoreUnavailable &error) {
        throw CorvickError(QStringLiteral("Couldn't save app credentials. ") + error.message());
    } catch (const std::exception &error) {
        // The store's reason names the key at most, never the value.
        qWarning(sourceConnectorLog) << "credentials for" << key << "not saved:" << error.what();
    }
    if (!saved)
        throw CorvickError(QStringLiteral("Couldn't save app credentials."));
}

QCoro::Task<void> WorkAppSecrets::remove(QString key)
{
    bool removed = false;
    try {
        co_await m_store->remove(key);
        removed = true;
    } catch (const SecretStoreUnavailable &error) {
        throw CorvickError(QStringLiteral("Couldn't remove app credentials. ") + error.message());
    } catch (const std::exception &error) {
        qWarning(sourceConnectorLog) << "credentials for" << key << "not removed:" << error.what();
    }
    if (!removed)
        throw CorvickError(QStringLiteral("Couldn't remove app credentials."));
}

} // namespace Corvick
