// SecretStore: where secrets live (the system keychain in the application, memory in tests; never
// a file), and KeychainSecrets, the recipe connectors' secret source on top of it.
#pragma once

#include "ConnectorKit/Runtime/Services.hpp"
#include "CorvickCore/Support/Error.hpp"

#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Corvick {

// The secret store did not answer at all (no keyring service runs), so nothing can be read or
// kept there. Its message is the sentence the screens show.
class SecretStoreUnavailable : public CorvickError
{
public:
    SecretStoreUnavailable();
};

class SecretStore
{
public:
    virtual ~SecretStore() = default;
    // The secret stored under `account` (service "Corvick"); none when there is no such entry.
    // Throws CorvickError (never holding the secret) when the store cannot be read, and
    // SecretStoreUnavailable when no store answered.
    virtual QCoro::Task<std::optional<QString>> read(QString account) = 0;
    // Stores `value` under `account`, replacing what was there. Throws CorvickError when the store
    // refuses; the previous entry, if any, then stays.
    virtual QCoro::Task<void> write(QString account, QString value) = 0;
    // Removes the entry under `account`; a missing entry counts as removed. Throws CorvickError
    // when the store refuses.
    virtual QCoro::Task<void> remove(QString account) = 0;
};

// Secrets held in memory, for tests and previews.
class MemorySecretStore : public SecretStore
{
public:
    QMap<QString, QString> values;
    QCoro::Task<std::optional<QString>> read(QString account) override;
    QCoro::Task<void> write(QString account, QString value) override;
    QCoro::Task<void> remove(QString account) override;
};

// A recipe's secret slots read from a SecretStore. A missing entry or an unreadable store is
// "Connector secret unavailable" (the reason is logged, never the secret); a store that did not
// answer stays SecretStoreUnavailable, whose sentence says so.
class KeychainSecrets : public ConnectorKit::SecretProvider
{
public:
    explicit KeychainSecrets(std::shared_ptr<SecretStore> store)
        : store_(std::move(store))
    {
    }
    QCoro::Task<QString> secret(QString slot) override;

private:
    std::shared_ptr<SecretStore> store_;
};

} // namespace Corvick
