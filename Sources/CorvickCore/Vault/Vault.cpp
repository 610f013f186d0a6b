// The vault connector.
#include "CorvickCore/Vault/Vault.hpp"

#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace Corvick {

namespace {
// The settings the connector runs on; a reason that names the file, since the decoder's own
// ("invalid termination by number") says nothing of where.
VaultSettings readSettings(const QString &path)
{
    try {
        return VaultSettings::fromJson(AtomicFile::read(path));
    } catch (const Error &error) {
        throw CorvickError(QStringLiteral("vault.json couldn't be read: ") + error.message());
    }
}
} // namespace

VaultConnector::VaultConnector(const QString &home)
    : m_settings(readSettings(home + QLatin1Char('/') + QLatin1String(vaultSettingsFile)))
{
    // Folder paths are taken literally: "~" is not expanded.
    VaultKit::VaultConfig config(m_settings.folders, m_settings.include, m_settings.exclude, m_settings.rulesFolders);
    m_index = std::make_shared<VaultKit::VaultIndex>(std::move(config),
                                                     home + QLatin1Char('/') + QLatin1String(vaultIndexFile));
}

VaultConnector::~VaultConnector() = default;

void VaultConnector::start()
{
    m_index->reindexAll();
    auto watcher = std::make_unique<VaultKit::VaultWatcher>(
        m_index, std::nullopt, 0.5, std::nullopt, [](std::exception_ptr) {}, [](const VaultKit::ReindexReport &) {});
    watcher->start();
    m_watcher = std::move(watcher);
}

void VaultConnector::stop()
{
    if (m_watcher)
        m_watcher->stop();
    m_watcher.reset();
}

VaultKit::VaultDiff VaultConnector::proposeWriteBack(const QString &text, const QString &note)
{
    if (!m_settings.writeBack)
        throw CorvickError(QStringLiteral("Vault write-back is off"));
    return m_index->proposeAppend(note, QString::fromLatin1(memoryHeading), text);
}

VaultKit::AppliedDiff VaultConnector::applyWriteBack(const VaultKit::VaultDiff &diff, bool approved)
{
    if (!approved || !m_settings.writeBack)
        throw CorvickError(QStringLiteral("Approve the vault diff first"));
    return m_index->apply(diff);
}

} // namespace Corvick
