// Vault settings (vault.json), the store's settings operations, the connector and vault discovery.
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreVaultSettings.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Vault/Vault.hpp"
#include "CorvickCore/Vault/VaultSetup.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QFile>
#include <QSignalSpy>

namespace VaultTestsFile {
namespace {

using namespace Corvick;

class VaultSettingsTest : public CorvickTest::TempDirTest
{
protected:
    QString home() const { return path(QStringLiteral("home")); }
    void writeSettings(const QByteArray &json) const
    {
        ASSERT_TRUE(CorvickTest::writeFile(home() + QStringLiteral("/vault.json"), json));
    }
    // A vault with one note and settings naming it, with write-back as given.
    void makeVault(bool writeBack) const
    {
        CorvickTest::writeFile(path(QStringLiteral("notes/Log.md")), "# Log\nfirst\n");
        writeSettings(
            QStringLiteral(R"({"folders":["%1"],"writeBack":%2})")
                .arg(path(QStringLiteral("notes")), writeBack ? QStringLiteral("true") : QStringLiteral("false"))
                .toUtf8());
    }
};

TEST_F(VaultSettingsTest, DecodingDefaultsAndStrictness)
{
    const VaultSettings onlyFolders = VaultSettings::fromJson(R"({"folders":["/notes"],"extra":1,"include":null})");
    EXPECT_EQ(onlyFolders.folders, QStringList{QStringLiteral("/notes")});
    EXPECT_EQ(onlyFolders.include, QStringList{QStringLiteral("**/*.md")});
    EXPECT_EQ(onlyFolders.exclude, (QStringList{QStringLiteral(".obsidian/**"), QStringLiteral(".trash/**"),
                                                QStringLiteral("templates/**")}));
    EXPECT_TRUE(onlyFolders.rulesFolders.isEmpty() && onlyFolders.mappings.isEmpty());
    EXPECT_FALSE(onlyFolders.writeBack);
    EXPECT_EQ(onlyFolders, VaultSettings({QStringLiteral("/notes")}));

    const VaultSettings empties = VaultSettings::fromJson(R"({"folders":["~/notes"],"include":[],"exclude":[]})");
    EXPECT_TRUE(empties.include.isEmpty() && empties.exclude.isEmpty());
    EXPECT_EQ(empties.folders, QStringList{QStringLiteral("~/notes")});

    for (const char *bad : {R"({"include":[]})", R"({"folders":["/a"],"writeBack":"yes"})", R"({"folders":"/a"})",
                            R"({"folders":["/a"],"mappings":{"p":1}})", "not json"})
        EXPECT_THROW((void)VaultSettings::fromJson(bad), Json::JsonError) << bad;
}

TEST_F(VaultSettingsTest, SaveWritesSortedPrettyKeysAndReadsBack)
{
    Store store(home());
    EXPECT_EQ(StoreVaultSettings::savedVaultSettings(store), std::nullopt);
    VaultSettings settings({QStringLiteral("/b"), QStringLiteral("/a")});
    settings.rulesFolders = {QStringLiteral("Playbooks"), QStringLiteral("About")};
    settings.mappings = {{QStringLiteral("p2"), QStringLiteral("Two")}, {QStringLiteral("p1"), QStringLiteral("One")}};
    settings.writeBack = true;
    QSignalSpy changed(&store, &Store::aboutToChange);
    StoreVaultSettings::saveVaultSettings(store, settings);
    EXPECT_EQ(changed.count(), 1);
    const QByteArray written = CorvickTest::readFile(home() + QStringLiteral("/vault.json"));
    const QList<qsizetype> positions{written.indexOf("\"exclude\""),      written.indexOf("\"folders\""),
                                     written.indexOf("\"include\""),      written.indexOf("\"mappings\""),
                                     written.indexOf("\"rulesFolders\""), written.indexOf("\"writeBack\"")};
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()) && positions.first() >= 0) << written.toStdString();
    EXPECT_LT(written.indexOf("\"p1\""), written.indexOf("\"p2\""));
    EXPECT_TRUE(written.contains("\n  \""));
    EXPECT_EQ(StoreVaultSettings::savedVaultSettings(store), settings);
}

TEST_F(VaultSettingsTest, UnreadableFileIsNeverOverwritten)
{
    writeSettings(R"({"include":["**/*.md"],"extra":true})");
    Store store(home());
    try {
        (void)StoreVaultSettings::savedVaultSettings(store);
        FAIL();
    } catch (const CorvickError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("vault.json couldn't be read, so it wasn't changed: ")))
            << error.message().toStdString();
    }
    EXPECT_THROW(StoreVaultSettings::saveVaultSettings(store, VaultSettings({QStringLiteral("/a")})), CorvickError);
    EXPECT_EQ(CorvickTest::readFile(home() + QStringLiteral("/vault.json")),
              QByteArray(R"({"include":["**/*.md"],"extra":true})"));

    // A read-only store refuses with its reason and writes nothing.
    QFile::remove(home() + QStringLiteral("/vault.json"));
    Store second(home());
    ASSERT_TRUE(second.readOnly());
    try {
        StoreVaultSettings::saveVaultSettings(second, VaultSettings({QStringLiteral("/a")}));
        FAIL();
    } catch (const CorvickError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Another Corvick is using ")))
            << error.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/vault.json")));
}

TEST_F(VaultSettingsTest, ConnectorOpensIndexesAndWatches)
{
    QDir().mkpath(home());
    EXPECT_ANY_THROW(VaultConnector{home()});
    // A malformed file is named in the reason.
    writeSettings("{\"folders\": [1");
    try {
        VaultConnector broken(home());
        FAIL();
    } catch (const CorvickError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("vault.json couldn't be read: ")))
            << error.message().toStdString();
    }
    makeVault(false);
    VaultConnector connector(home());
    EXPECT_TRUE(QFile::exists(home() + QStringLiteral("/vault-index.sqlite")));
    connector.stop(); // before start: nothing to do
    connector.start();
    EXPECT_TRUE(connector.watching());
    EXPECT_EQ(connector.index().search(QStringLiteral("first"), 5).size(), 1);
    connector.stop();
    connector.stop();
    EXPECT_FALSE(connector.watching());
}

TEST_F(VaultSettingsTest, ConnectorWithoutFoldersCannotWatch)
{
    writeSettings(R"({"folders":[]})");
    VaultConnector connector(home());
    try {
        connector.start();
        FAIL();
    } catch (const VaultKit::VaultError &error) {
        EXPECT_EQ(error.kind(), VaultKit::VaultError::Kind::WatcherStartFailed);
    }
    EXPECT_FALSE(connector.watching());
}

TEST_F(VaultSettingsTest, WriteBackNeedsTheSwitchAndApproval)
{
    makeVault(false);
    {
        VaultConnector off(home());
        off.index().reindexAll();
        try {
            (void)off.proposeWriteBack(QStringLiteral("x"), QStringLiteral("Log"));
            FAIL();
        } catch (const CorvickError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Vault write-back is off"));
        }
        const VaultKit::VaultDiff forged{off.index().note(QStringLiteral("Log"))->path, {}, QStringLiteral("x"), {}};
        try {
            off.applyWriteBack(forged, true);
            FAIL();
        } catch (const CorvickError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Approve the vault diff first"));
        }
    }
    makeVault(true);
    VaultConnector on(home());
    on.index().reindexAll();
    const VaultKit::VaultDiff diff = on.proposeWriteBack(QStringLiteral("Pays on the 5th."), QStringLiteral("log"));
    EXPECT_EQ(diff.newContent, QStringLiteral("# Log\nfirst\n\n## Approved Corvick memory\n\nPays on the 5th.\n"));
    EXPECT_THROW(on.applyWriteBack(diff, false), CorvickError);
    EXPECT_TRUE(on.applyWriteBack(diff, true).reindexed());
    EXPECT_EQ(CorvickTest::readFile(path(QStringLiteral("notes/Log.md"))), diff.newContent.toUtf8());
}

TEST(VaultSetup, ObsidianVaults)
{
    const auto exists = [](const QString &path) { return path != QLatin1String("/gone"); };
    struct Case
    {
        std::optional<QByteArray> data;
        QStringList expected;
    } cases[] = {
        {std::nullopt, {}},
        {"not json", {}},
        {"[]", {}},
        {R"({"other":{}})", {}},
        {R"({"vaults":{"a":{"path":"/a","ts":1},"b":"text"}})", {}},
        {R"({"vaults":{"a":{"path":"/old","ts":100},"b":{"path":"/new","ts":200},"c":{"path":"/none"},)"
         R"("d":{"path":""},"e":{"path":7},"f":{"path":"/gone","ts":300}}})",
         {QStringLiteral("/new"), QStringLiteral("/old"), QStringLiteral("/none")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VaultSetup::obsidianVaults(c.data, exists), c.expected) << c.data.value_or("<absent>").toStdString();
}

TEST_F(VaultSettingsTest, ConfigLocationAndTopFolders)
{
    const QString user = path(QStringLiteral("user"));
    EXPECT_EQ(VaultSetup::obsidianConfigURL(user, std::nullopt),
              user + QStringLiteral("/.config/obsidian/obsidian.json"));
    EXPECT_EQ(VaultSetup::obsidianConfigURL(user, QStringLiteral("/xdg")),
              QStringLiteral("/xdg/obsidian/obsidian.json"));
    const QString flatpak = user + QStringLiteral("/.var/app/md.obsidian.Obsidian/config/obsidian/obsidian.json");
    CorvickTest::writeFile(flatpak, "{}");
    EXPECT_EQ(VaultSetup::obsidianConfigURL(user, std::nullopt), flatpak);

    const QString vault = path(QStringLiteral("vault"));
    for (const char *folder : {"Projects", "templates", "Templates", ".obsidian", "Area 10", "Area 9", "area 2"})
        QDir().mkpath(vault + QLatin1Char('/') + QLatin1String(folder));
    CorvickTest::writeFile(vault + QStringLiteral("/notes.md"), "x");
    QFile::link(vault + QStringLiteral("/Projects"), vault + QStringLiteral("/Linked"));
    EXPECT_EQ(VaultSetup::topFolders(vault),
              (QStringList{QStringLiteral("area 2"), QStringLiteral("Area 9"), QStringLiteral("Area 10"),
                           QStringLiteral("Linked"), QStringLiteral("Projects")}));
    EXPECT_TRUE(VaultSetup::topFolders(path(QStringLiteral("missing"))).isEmpty());
    EXPECT_EQ(VaultSetup::suggestedRules(),
              (QStringList{QStringLiteral("About"), QStringLiteral("Businesses"), QStringLiteral("Playbooks")}));
}

TEST(VaultSetup, SettingsKeepEditedFields)
{
    const VaultSettings fresh = VaultSetup::settings({QStringLiteral("/v")}, {QStringLiteral("About")}, std::nullopt);
    VaultSettings expected({QStringLiteral("/v")});
    expected.rulesFolders = {QStringLiteral("About")};
    EXPECT_EQ(fresh, expected);

    VaultSettings previous({QStringLiteral("/old")});
    previous.writeBack = true;
    previous.exclude = {QStringLiteral("drafts/**")};
    previous.rulesFolders = {QStringLiteral("Old")};
    const VaultSettings kept = VaultSetup::settings({QStringLiteral("/new")}, {}, previous);
    EXPECT_TRUE(kept.writeBack);
    EXPECT_EQ(kept.exclude, QStringList{QStringLiteral("drafts/**")});
    EXPECT_EQ(kept.folders, QStringList{QStringLiteral("/new")});
    EXPECT_TRUE(kept.rulesFolders.isEmpty());
}

} // namespace
} // namespace VaultTestsFile
