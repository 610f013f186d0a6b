// What the setup screens' notes step uses to offer vault settings: the owner's known vaults, a
// vault's top folders, suggested rule folders and the settings record to save.
#pragma once

#include "CorvickCore/Vault/Vault.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Corvick {

class VaultSetup
{
public:
    VaultSetup() = delete;

    // The notes app's settings file: $XDG_CONFIG_HOME (default ~/.config)/obsidian/obsidian.json,
    // else the Flatpak or Snap copy when only one of those exists.
    [[nodiscard]] static QString obsidianConfigURL(const QString &home, const std::optional<QString> &xdgConfigHome);
    [[nodiscard]] static QString obsidianConfigURL();

    // The vault folders named in that file, most recently opened first; never fails.
    [[nodiscard]] static QStringList obsidianVaults(const std::optional<QByteArray> &configData,
                                                    const std::function<bool(const QString &)> &exists = {});

    // The names of a folder's visible sub-folders, in file-browser order; never fails.
    [[nodiscard]] static QStringList topFolders(const QString &folder);

    [[nodiscard]] static const QStringList &suggestedRules();

    [[nodiscard]] static VaultSettings settings(const QStringList &folders, const QSet<QString> &rules,
                                                const std::optional<VaultSettings> &keeping);
};

} // namespace Corvick
