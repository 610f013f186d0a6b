// Where the phone line's API key lives: the secret store (service "Corvick", account
// "quoApiKey"), never a plain file. A key an older configuration left in config.json is moved
// into the secret store the first time it is asked for.
#pragma once

#include "CorvickCore/Platform/SecretStore.hpp"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Corvick::QuoKey {

inline const QString account = QStringLiteral("quoApiKey");

// The key to use; none when neither place holds one. A non-empty "quoApiKey" in the
// configuration file at `configPath` is written to `secrets` and then removed from the file (an
// atomic 0600 rewrite), only once the write succeeded. While the secret store is unavailable the
// file stays as it is and its key is used; that is logged once, without the key. Never throws:
// an unreadable store with no key in the file gives none.
QCoro::Task<std::optional<QString>> current(QString configPath, std::shared_ptr<SecretStore> secrets);

// Tells the owner, after `current`, that the key is still in the file at `configPath` as plain
// text (it moves only once a secret store takes it); none when the file holds no key.
[[nodiscard]] std::optional<QString> plainTextNotice(const QString &configPath);

} // namespace Corvick::QuoKey
