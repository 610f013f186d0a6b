// The vault settings (vault.json in the data folder): which notes folders are read and how.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace Corvick {

struct VaultSettings
{
    // Settings for these folders with every other field at its default.
    explicit VaultSettings(QStringList folders = {});

    QStringList folders;
    QStringList include;
    QStringList exclude;
    QSet<QString> rulesFolders;
    QMap<QString, QString> mappings;
    bool writeBack = false;

    static QStringList defaultInclude();
    static QStringList defaultExclude();

    // Only the six keys are read; `folders` is required, a missing or null key takes its default,
    // a key of the wrong type rejects the whole file (Json::JsonError).
    [[nodiscard]] static VaultSettings fromJson(const QByteArray &bytes);
    // All six keys, pretty-printed with sorted keys.
    [[nodiscard]] QByteArray toJson() const;

    friend bool operator==(const VaultSettings &, const VaultSettings &) = default;
};

// The file names in the data folder.
inline constexpr auto vaultSettingsFile = "vault.json";
inline constexpr auto vaultIndexFile = "vault-index.sqlite";

} // namespace Corvick
