// The vault settings file in the data folder.
#include "CorvickCore/Store/StoreVaultSettings.hpp"

#include "CorvickCore/Domain/VaultSettings.hpp"
#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Support/Error.hpp"

#include <QFileInfo>

namespace Corvick {

std::optional<VaultSettings> StoreVaultSettings::savedVaultSettings(const Store &store)
{
    const QString path = store.filePath(QLatin1String(vaultSettingsFile));
    if (!QFileInfo::exists(path))
        return std::nullopt;
    try {
        return VaultSettings::fromJson(AtomicFile::read(path));
    } catch (const Error &error) {
        throw CorvickError(QStringLiteral("vault.json couldn't be read, so it wasn't changed: ") + error.message());
    }
}

void StoreVaultSettings::saveVaultSettings(Store &store, const VaultSettings &settings)
{
    if (store.readOnly())
        throw CorvickError(store.readOnlyReason().value_or(QStringLiteral("Settings are read only.")));
    // An existing file that does not read is left for the owner to repair, never overwritten.
    (void)savedVaultSettings(store);
    AtomicFile::write(store.filePath(QLatin1String(vaultSettingsFile)), settings.toJson());
    Q_EMIT store.aboutToChange();
}

} // namespace Corvick
