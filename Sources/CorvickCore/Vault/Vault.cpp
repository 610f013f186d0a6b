// Vault settings coding and the vault connector.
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
    // Reading and parsing share one try, so a file that can't be read and one that can't be
    // decoded both get the prefix that names vault.json. An exception not derived from Error
    // passes through unchanged.
    try {
        return VaultSettings::fromJson(AtomicFile::read(path));
    } catch (const Error &error) {
        throw CorvickError(QStringLiteral("vault.json couldn't be read: ") + error.message());
    }
}
} // namespace

// The default filters are set here, so fromJson() only has to overwrite the values its input
// carries.
VaultSettings::VaultSettings(QStringList folders_)
    : folders(std::move(folders_))
    , include(defaultInclude())
    , exclude(defaultExclude())
{
}

QStringList VaultSettings::defaultInclude()
{
    return {QStringLiteral("**/*.md")};
}

QStringList VaultSettings::defaultExclude()
{
    return {QStringLiteral(".obsidian/**"), QStringLiteral(".trash/**"), QStringLiteral("templates/**")};
}

VaultSettings VaultSettings::fromJson(const QByteArray &bytes)
{
    const QJsonObject object = Json::parseObject(bytes);
    // "folders" is the one key fetched as required; every later key is optional and leaves the
    // constructed value alone when absent.
    VaultSettings settings(Json::requireStrings(object, u"folders"));
    if (auto include = Json::optionalStrings(object, u"include"))
        settings.include = *include;
    if (auto exclude = Json::optionalStrings(object, u"exclude"))
        settings.exclude = *exclude;
    if (auto rules = Json::optionalStrings(object, u"rulesFolders"))
        settings.rulesFolders = QSet<QString>(rules->begin(), rules->end());
    // Keys are project ids and values the topic to look up: VaultProvider::lookup() reads this map
    // by project id and falls back to the project's name.
    if (auto mappings = Json::optionalObject(object, u"mappings")) {
        for (auto it = mappings->begin(); it != mappings->end(); ++it)
            settings.mappings.insert(it.key(), Json::asString(it.value(), it.key()));
    }
    if (auto writeBack = Json::optionalBool(object, u"writeBack"))
        settings.writeBack = *writeBack;
    return settings;
}

QByteArray VaultSettings::toJson() const
{
    // A QSet has no fixed iteration order, so the names are sorted to give equal settings equal
    // bytes on each save.
    QStringList rules(rulesFolders.begin(), rulesFolders.end());
    std::sort(rules.begin(), rules.end(), Text::lessUtf8);
    QJsonObject mappingObject;
    for (auto it = mappings.cbegin(); it != mappings.cend(); ++it)
        mappingObject.insert(it.key(), it.value());
    // All six fields are written, even those still at their defaults, so a saved file keeps its
    // meaning if the defaults change later. QJsonObject sorts its keys, so the order here does not
    // reach the output.
    const QJsonObject object{
        {QStringLiteral("folders"), QJsonArray::fromStringList(folders)},
        {QStringLiteral("include"), QJsonArray::fromStringList(include)},
        {QStringLiteral("exclude"), QJsonArray::fromStringList(exclude)},
        {QStringLiteral("rulesFolders"), QJsonArray::fromStringList(rules)},
        {QStringLiteral("mappings"), mappingObject},
        {QStringLiteral("writeBack"), writeBack},
    };
    return Json::pretty(object);
}

// The settings are read before the index is made, so a bad vault.json throws without opening the
// index. They are read only here: a later edit to the file takes effect with a new connector.
VaultConnector::VaultConnector(const QString &home)
    : m_settings(readSettings(home + QLatin1Char('/') + QLatin1String(vaultSettingsFile)))
{
    // Folder paths are taken literally: "~" is not expanded.
    VaultKit::VaultConfig config(m_settings.folders, m_settings.include, m_settings.exclude, m_settings.rulesFolders);
    // Shared ownership, because start() hands the same index to the watcher.
    m_index = std::make_shared<VaultKit::VaultIndex>(std::move(config),
                                                     home + QLatin1Char('/') + QLatin1String(vaultIndexFile));
}

// Members are destroyed in reverse order of declaration, so the watcher goes before the connector
// gives up its index. Keep that order in the header.
VaultConnector::~VaultConnector() = default;

void VaultConnector::start()
{
    // The full pass comes first; if it throws, no new watcher is made and watching() keeps its
    // earlier answer.
    m_index->reindexAll();
    auto watcher = std::make_unique<VaultKit::VaultWatcher>(
        m_index, std::nullopt, 0.5, std::nullopt, [](std::exception_ptr) {}, [](const VaultKit::ReindexReport &) {});
    // The watcher is stored only once start() has returned, so one that throws while starting is
    // dropped and watching() does not report it.
    watcher->start();
    m_watcher = std::move(watcher);
}

void VaultConnector::stop()
{
    // The pointer is null before the first start() and after an earlier stop(), so a repeated call
    // does nothing.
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
    // The setting is tested again here, since a diff may arrive without having just passed
    // proposeWriteBack(). Approval alone is not enough, and either condition failing gives the
    // same error.
    if (!approved || !m_settings.writeBack)
        throw CorvickError(QStringLiteral("Approve the vault diff first"));
    return m_index->apply(diff);
}

} // namespace Corvick
