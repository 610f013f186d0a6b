// The notes page.
#include "Corvick/UI/Setup/NotesViewModel.hpp"

#include "Corvick/UI/Setup/SetupViewModel.hpp"
#include "CorvickCore/Domain/VaultSettings.hpp"
#include "CorvickCore/ScreenPorts/SetupActions.hpp"
#include "CorvickCore/Setup/SetupText.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreVaultSettings.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Vault/VaultSetup.hpp"

#include "Foundation/BoundedFile.hpp"

#include <QFileInfo>

namespace Corvick::Setup {

void NotesViewModel::publish()
{
    Q_EMIT changed();
    QVariantList rows;
    for (const QString &root : m_vaultRoots) {
        rows.append(QVariantMap{{QStringLiteral("root"), root},
                                {QStringLiteral("name"), SetupText::lastComponent(root)},
                                {QStringLiteral("path"), SetupText::shownPath(root, m_flow.services().home)},
                                {QStringLiteral("on"), m_vaultOn.contains(root)}});
    }
    if (replace(m_rows, std::move(rows)))
        Q_EMIT vaultRowsChanged();
    QVariantList choices;
    for (const QString &name : SetupText::rulesFolderChoices(m_vaultOn, m_vaultFolders))
        choices.append(
            QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("chosen"), m_vaultRules.contains(name)}});
    if (replace(m_choices, std::move(choices)))
        Q_EMIT rulesChoicesChanged();
}

void NotesViewModel::setVaultOn(const QString &root, bool on)
{
    if (on)
        m_vaultOn.insert(root);
    else
        m_vaultOn.remove(root);
    m_flow.publish();
}

void NotesViewModel::toggleRule(const QString &name)
{
    if (!m_vaultRules.remove(name))
        m_vaultRules.insert(name);
    m_flow.publish();
}

void NotesViewModel::chooseVaultFolder()
{
    if (!m_flow.demo())
        Q_EMIT m_flow.pickFolder();
}

void NotesViewModel::folderChosen(const QString &path)
{
    if (m_flow.demo() || path.isEmpty())
        return;
    if (!m_vaultRoots.contains(path))
        m_vaultRoots.append(path);
    m_vaultOn.insert(path);
    m_vaultFolders.insert(path, VaultSetup::topFolders(path));
    m_flow.publish();
}

void NotesViewModel::load()
{
    m_loaded = true;
    if (m_flow.demo()) {
        const QString root = QStringLiteral("/home/demo/Notes");
        m_vaultRoots = {root};
        m_vaultOn = {root};
        m_vaultRules = {QStringLiteral("About"), QStringLiteral("Businesses")};
        m_vaultFolders = {{root, {"About", "Businesses", "Daily", "Playbooks", "Research"}}};
        m_flow.publish();
        return;
    }
    std::optional<VaultSettings> saved;
    try {
        saved = StoreVaultSettings::savedVaultSettings(m_flow.store());
    } catch (const Error &error) {
        m_flow.setErrorSentence(error.message());
    }
    std::optional<QByteArray> obsidian;
    try {
        obsidian = Foundation::BoundedFile::read(m_flow.services().obsidianConfig, 4 * 1024 * 1024,
                                                 Foundation::BoundedFile::Links::follow);
    } catch (const Error &) {
    }
    const QStringList listed =
        VaultSetup::obsidianVaults(obsidian, [](const QString &path) { return QFileInfo::exists(path); });
    m_vaultRoots = saved ? saved->folders : QStringList();
    for (const QString &vault : listed) {
        if (!m_vaultRoots.contains(vault))
            m_vaultRoots.append(vault);
    }
    if (saved)
        m_vaultOn = QSet<QString>(saved->folders.cbegin(), saved->folders.cend());
    else if (!listed.isEmpty())
        m_vaultOn = {listed.first()};
    for (const QString &root : m_vaultRoots)
        m_vaultFolders.insert(root, VaultSetup::topFolders(root));
    if (saved) {
        m_vaultRules = saved->rulesFolders;
    } else {
        for (const QString &rule : VaultSetup::suggestedRules()) {
            for (const QString &root : m_vaultOn) {
                if (m_vaultFolders.value(root).contains(rule))
                    m_vaultRules.insert(rule);
            }
        }
    }
    m_flow.publish();
}

bool NotesViewModel::save()
{
    if (m_flow.demo() || !m_loaded)
        return true;
    QStringList chosen;
    for (const QString &root : m_vaultRoots) {
        if (m_vaultOn.contains(root))
            chosen.append(root);
    }
    try {
        const std::optional<VaultSettings> saved = StoreVaultSettings::savedVaultSettings(m_flow.store());
        if (!saved && chosen.isEmpty())
            return true;
        const std::shared_ptr<SetupActions> &setup = m_flow.services().setup;
        if (!setup)
            throw CorvickError(QStringLiteral("Setup couldn't be saved."));
        setup->saveVaultSettings(VaultSetup::settings(chosen, m_vaultRules, saved));
    } catch (const Error &error) {
        m_flow.showError(QStringLiteral("Your notes settings couldn't be saved."), error.message());
        return false;
    }
    if (m_flow.services().reloadVault)
        m_flow.services().reloadVault();
    return true;
}

} // namespace Corvick::Setup
