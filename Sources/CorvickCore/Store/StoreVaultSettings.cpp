// The vault settings file in the data folder.
#include "CorvickCore/Store/Store.hpp"

#include "CorvickCore/Domain/VaultSettings.hpp"
#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Support/Error.hpp"

#include <QFileInfo>

namespace Corvick {

std::optional<VaultSettings> Store::savedVaultSettings() const
{
    const QString path = filePath(QLatin1String(vaultSettingsFile));
    if (!QFileInfo::exists(path))
        return std::nullopt;
    try {
        return VaultSettings::fromJson(AtomicFile::read(path));
    } catch (const Error &error) {
        throw CorvickError(QStringLiteral("vault.json couldn't be read, so it wasn't changed: ") + error.message());
    }
}

void Store::saveVaultSettings(const VaultSettings &settings)
{
    if (readOnly())
        throw CorvickError(readOnlyReason().value_or(QStringLiteral("Settings are read only.")));
    // An existing file that does not read is left for the owner to repair, never overwritten.
    (void)savedVaultSettings();
    AtomicFile::write(filePath(QLatin1String(vaultSettingsFile)), settings.toJson());
    Q_EMIT aboutToChange();
}

} // namespace Corvick
