// The vault settings file in the data folder, vault.json (StoreVaultSettings.cpp).
#pragma once

#include "CorvickCore/Domain/VaultSettings.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <optional>

namespace Corvick::StoreVaultSettings {

// The vault settings in vault.json, or nothing without the file; throws CorvickError when the
// file does not read or decode.
[[nodiscard]] std::optional<VaultSettings> savedVaultSettings(const Store &store);
// Replaces vault.json; refused when read-only or when the existing file does not read.
void saveVaultSettings(Store &store, const VaultSettings &settings);

} // namespace Corvick::StoreVaultSettings
