// Vault discovery and setup suggestions.
#include "CorvickCore/Vault/VaultSetup.hpp"

#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Support/Error.hpp"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>

namespace Corvick {

QString VaultSetup::obsidianConfigURL(const QString &home, const std::optional<QString> &xdgConfigHome)
{
    // An empty variable counts as unset: with home "/home/u" and no value, the first path tried is
    // /home/u/.config/obsidian/obsidian.json.
    const QString configHome =
        xdgConfigHome && !xdgConfigHome->isEmpty() ? *xdgConfigHome : home + QStringLiteral("/.config");
    const QString primary = configHome + QStringLiteral("/obsidian/obsidian.json");
    const QStringList fallbacks{home + QStringLiteral("/.var/app/md.obsidian.Obsidian/config/obsidian/obsidian.json"),
                                home + QStringLiteral("/snap/obsidian/current/.config/obsidian/obsidian.json")};
    // An existing primary file wins even when a Flatpak or Snap copy is also there.
    if (QFileInfo::exists(primary))
        return primary;
    for (const QString &fallback : fallbacks)
        if (QFileInfo::exists(fallback))
            return fallback;
    // With no file found the usual path is still returned, so the caller must expect that it may
    // not exist.
    return primary;
}

QString VaultSetup::obsidianConfigURL()
{
    // qgetenv() gives an empty array for both an unset and an empty variable. The value is a path,
    // so it is decoded as a file name.
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    return obsidianConfigURL(QDir::homePath(),
                             xdg.isEmpty() ? std::nullopt : std::optional<QString>(QFile::decodeName(xdg)));
}

QStringList VaultSetup::obsidianVaults(const std::optional<QByteArray> &configData,
                                       const std::function<bool(const QString &)> &exists)
{
    // No data stands for no settings file and, like malformed JSON below, gives an empty list and
    // no error.
    if (!configData)
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*configData, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonValue vaults = document.object().value(QStringLiteral("vaults"));
    if (!vaults.isObject())
        return {};
    struct Vault
    {
        QString path;
        double opened;
    };
    QList<Vault> found;
    const QJsonObject members = vaults.toObject();
    for (auto it = members.begin(); it != members.end(); ++it) {
        // A member that is not an object voids the whole list, while an object without a usable
        // path loses only itself: {"a": {"path": "/n"}, "b": 5} gives nothing, but with "b": {} it
        // gives /n if that exists.
        if (!it.value().isObject())
            return {};
        const QJsonObject vault = it.value().toObject();
        const QJsonValue path = vault.value(QStringLiteral("path"));
        if (!path.isString() || path.toString().isEmpty())
            continue;
        // A missing or non-numeric time reads as 0, which places the vault after those with a
        // positive one.
        const QJsonValue opened = vault.value(QStringLiteral("ts"));
        found.append({path.toString(), opened.isDouble() ? opened.toDouble() : 0});
    }
    // A caller can supply its own existence test; an empty function falls back to the real file
    // system.
    const auto test = exists ? exists : [](const QString &path) { return QFileInfo::exists(path); };
    found.removeIf([&](const Vault &vault) { return !test(vault.path); });
    // Newest first: times 300, 0 and 500 come out as 500, 300, 0. The sort is stable, so equal
    // times keep the JSON object's key order.
    std::stable_sort(found.begin(), found.end(), [](const Vault &a, const Vault &b) { return a.opened > b.opened; });
    QStringList paths;
    for (const Vault &vault : std::as_const(found))
        paths.append(vault.path);
    return paths;
}

QStringList VaultSetup::topFolders(const QString &folder)
{
    static const QStringList hidden{QStringLiteral("templates"), QStringLiteral(".obsidian"), QStringLiteral(".trash")};
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    QStringList names;
    for (const QString &name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        // The name is lowercased before the comparison, so "Templates" is left out as well.
        if (name.startsWith(QLatin1Char('.')) || hidden.contains(name.toLower()))
            continue;
        // The listing asks for all entries, so plain files are dropped here. QFileInfo follows
        // links, so a link to a file is dropped too.
        if (QFileInfo(dir.filePath(name)).isDir()) // a link to a folder counts
            names.append(name);
    }
    // The file browser's order: case ignored, digit runs by value. A pinned locale, so that the
    // order does not change with the process's locale.
    QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    // With this on, "Note 2" sorts before "Note 10"; comparing character by character would
    // reverse them.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return names;
}

const QStringList &VaultSetup::suggestedRules()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QStringList rules{QStringLiteral("About"), QStringLiteral("Businesses"), QStringLiteral("Playbooks")};
    return rules;
}

VaultSettings VaultSetup::settings(const QStringList &folders, const QSet<QString> &rules,
                                   const std::optional<VaultSettings> &keeping)
{
    // An existing record carries over its filters, mappings and write-back choice. The folders and
    // rule folders are then replaced and not merged, so passing empty ones clears them.
    VaultSettings result = keeping ? *keeping : VaultSettings();
    result.folders = folders;
    result.rulesFolders = rules;
    return result;
}

} // namespace Corvick
