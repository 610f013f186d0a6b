// The system keychain (Secret Service on Linux, Keychain on macOS) as the application's
// SecretStore, under the service "Corvick".
#pragma once

#include "CorvickCore/Platform/SecretStore.hpp"

namespace Corvick {

class KeychainSecretStore : public SecretStore
{
public:
    // Starts a keychain job on the calling thread, which must run an event loop (the main
    // thread): the jobs are asynchronous objects of that loop. No plain-file fallback is allowed.
    // A failure with no Secret Service on the session bus is SecretStoreUnavailable.
    QCoro::Task<std::optional<QString>> read(QString account) override;
    // Writes the entry; an existing one is replaced.
    QCoro::Task<void> write(QString account, QString value) override;
    // Deletes the entry; "not found" counts as success.
    QCoro::Task<void> remove(QString account) override;
};

} // namespace Corvick
