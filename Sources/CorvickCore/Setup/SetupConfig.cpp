// config.json edits through the store's data folder.
#include "CorvickCore/Setup/SetupConfig.hpp"

#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Persistence/ConfigFile.hpp"
#include "CorvickCore/Persistence/ConfigMerge.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"

namespace Corvick::SetupConfig {

namespace {
QString configPath(const Store &store)
{
    return store.filePath(ConfigFile::name);
}
} // namespace

void saveConfig(Store &store, const Config &config)
{
    if (store.readOnly())
        throw CorvickError(store.readOnlyReason().value_or(QStringLiteral("Settings are read only.")));
    const QString path = configPath(store);
    const QByteArray bytes = ConfigMerge::merge(ConfigMerge::readCurrent(path), config);
    AtomicFile::write(path, bytes);
    Q_EMIT store.aboutToChange();
}

void updateConfig(Store &store, const std::function<void(Config &)> &change)
{
    Config config = ConfigMerge::decode(ConfigMerge::readCurrent(configPath(store)));
    change(config);
    saveConfig(store, config);
}

} // namespace Corvick::SetupConfig
