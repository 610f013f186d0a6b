// WorkAppSecrets: the credentials of the connected work apps ("slack:" + workspace id, the
// "basecamp:" items), kept in a SecretStore (the keychain in the application, memory in tests).
#pragma once

#include "CorvickCore/Platform/SecretStore.hpp"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace Corvick {

class WorkAppSecrets : public KeychainSecrets
{
public:
    explicit WorkAppSecrets(std::shared_ptr<SecretStore> store);

    // secret(key) (inherited): the text under `key`; a missing entry or an unreadable store is
    // CorvickError "Connector secret unavailable", no keyring at all SecretStoreUnavailable.

    // Stores or replaces the text under `key`; failure is CorvickError "Couldn't save app credentials.",
    // followed by SecretStoreUnavailable's sentence when no keyring answered.
    QCoro::Task<void> set(QString value, QString key);
    // Removes `key`; a missing key succeeds; failure is CorvickError "Couldn't remove app credentials."
    // (with the same cause when no keyring answered).
    QCoro::Task<void> remove(QString key);

private:
    std::shared_ptr<SecretStore> m_store;
};

} // namespace Corvick
