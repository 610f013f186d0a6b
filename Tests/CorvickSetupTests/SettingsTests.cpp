// The Settings screen over a real store: source rows from the freshness records, the agents and
// model, the notes folders of vault.json, connectors, the read-only reason, the buttons that hand
// over to setup or the desktop, and the screen loaded offscreen.
#include "SetupTestSupport.hpp"

#include "Corvick/UI/Settings/SettingsViewModel.hpp"
#include "CorvickCore/Agent/AgentBinaries.hpp"
#include "CorvickCore/Connectors/ConnectorManager.hpp"
#include "CorvickCore/Presenters/SetupProgress.hpp"
#include "TestSupport/Screen/ScreenHarness.hpp"

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Corvick_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_VoicePlugin)

namespace SettingsTestsFile {
namespace {

using namespace SetupTest;
using Corvick::Settings::ConnectorRow;
using Corvick::Settings::SettingsViewModel;

class SettingsTest : public SetupFixture
{
protected:
    QStringList setupSteps;
    QList<ConnectorRow> connectors;
    // Whether Settings is told where the phone line's key is kept (the fixture's secret store).
    bool keyKept = false;
    std::unique_ptr<SettingsViewModel> settings;
    CorvickTest::ScreenHarness screen;

    SettingsViewModel &makeSettings()
    {
        if (!store)
            openStore();
        SettingsViewModel::Services services;
        services.agents = agents;
        services.connectors = [this] { return connectors; };
        services.runSetup = [this](const QString &step) {
            setupSteps.append(step);
            return true;
        };
        services.desktop = desktop;
        if (keyKept)
            services.secrets = secrets;
        const QString library = home() + QStringLiteral("/Library/");
        services.paths = [library] {
            return SetupPaths{library + "Messages/chat.db", library + "Calendars/Calendar.sqlitedb",
                              library + "AddressBook/AddressBook-v22.abcddb", library + "Mail"};
        };
        settings = std::make_unique<SettingsViewModel>(*store, services);
        return *settings;
    }
    static QString row(const SettingsViewModel &model, int i, const char *key)
    {
        return model.sourceRows().at(i).toMap().value(QString::fromLatin1(key)).toString();
    }
};

SourceFreshness entry(const char *id, std::optional<QString> error, bool succeeded)
{
    SourceFreshness source;
    source.id = QString::fromLatin1(id);
    source.lastError = std::move(error);
    if (succeeded)
        source.lastSuccessAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    return source;
}

TEST_F(SettingsTest, RowsFollowTheStore)
{
    openStore();
    CorvickTest::writeFile(store->filePath(QStringLiteral("config.json")),
                           R"({"imessage": true, "mail": true, "calendar": true})");
    store->setFreshness(
        {entry("imessage", std::nullopt, true), entry("MAIL", QStringLiteral("Mail: unable to open"), true)});
    auto &model = makeSettings();
    EXPECT_EQ(row(model, 0, "status"), QStringLiteral("Up to date")) << "imessage feeds Messages";
    EXPECT_EQ(row(model, 1, "status"), QStringLiteral("Not checked")) << "Quo without an entry";
    EXPECT_EQ(row(model, 2, "status"), QStringLiteral("Mail: unable to open")) << "the error wins, any letter case";
    EXPECT_TRUE(model.sourceRows().at(2).toMap().value("failing").toBool());
    EXPECT_EQ(model.agentModel(), QStringLiteral("sonnet"));
    EXPECT_EQ(model.claudePath(), QStringLiteral("Not detected"));
    EXPECT_TRUE(model.vaultFolders().isEmpty());
    EXPECT_TRUE(model.connectorRows().isEmpty());
    EXPECT_TRUE(model.readOnlyText().isEmpty());

    // Changes reach the screen on the next turn of the loop, once.
    agents->found.insert(QStringLiteral("claude"), QStringLiteral("/usr/bin/claude"));
    CorvickTest::writeFile(store->filePath(QStringLiteral("vault.json")), R"({"folders": ["/notes/Work"]})");
    connectors.append({QStringLiteral("rentvine"), QStringLiteral("rentvine"), QStringLiteral("owners, units"),
                       QStringLiteral("Enabled")});
    QSignalSpy changed(&model, &SettingsViewModel::changed);
    store->setFreshness({});
    store->setFreshness({entry("calendar", std::nullopt, false)});
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(model.claudePath(), QStringLiteral("/usr/bin/claude"));
    EXPECT_EQ(model.vaultFolders(), QStringList{"/notes/Work"});
    EXPECT_EQ(model.connectorRows().size(), 1);
    EXPECT_EQ(row(model, 3, "status"), QStringLiteral("Not checked"));

    model.fix(QStringLiteral("Messages"));
    model.fix(QStringLiteral("Quo"));
    model.runSetup();
    EXPECT_EQ(setupSteps, (QStringList{"access", "accounts", "welcome"}));
    model.openConfig();
    model.openRules();
    model.revealDataFolder();
    EXPECT_EQ(desktop->opened, (QStringList{store->filePath("config.json"), store->filePath("rules.md")}));
    EXPECT_EQ(desktop->revealed, QStringList{store->home()});
    EXPECT_EQ(model.keyboardRows().first().toMap().value("keys").toString(), QStringLiteral("Ctrl+Space"));
}

// A source switched off in config.json says "Off" and offers no "Fix", whatever its stored record
// says; switched on, the record speaks.
TEST_F(SettingsTest, ASourceSwitchedOffSaysOff)
{
    struct Case
    {
        const char *config;
        int row;
        std::optional<SourceFreshness> record;
        const char *status;
        bool failing;
    };
    const QString failure = QStringLiteral("Mail: unable to open");
    const Case cases[] = {
        {R"({"imessage": false})", 0, entry("imessage", std::nullopt, true), "Off", false},
        {R"({"quo": false})", 1, entry("quo", QStringLiteral("Quo: key refused"), true), "Off", false},
        {R"({"mail": false})", 2, entry("MAIL", failure, false), "Off", false},
        {R"({"calendar": false})", 3, std::nullopt, "Off", false},
        {R"({"mail": true})", 2, entry("MAIL", failure, false), "Mail: unable to open", true},
        {R"({"calendar": true})", 3, std::nullopt, "Not checked", false},
    };
    openStore();
    const QString library = home() + QStringLiteral("/Library/");
    // Switched off with no database on this computer: setup's word, not an "Off" to turn on.
    for (const int i : {0, 2, 3}) {
        CorvickTest::writeFile(store->filePath(QStringLiteral("config.json")),
                               R"({"imessage": false, "mail": false, "calendar": false})");
        EXPECT_EQ(row(makeSettings(), i, "status"), QStringLiteral("Not available on this computer")) << i;
    }
    ASSERT_TRUE(CorvickTest::writeFile(library + "Messages/chat.db", "x"));
    ASSERT_TRUE(CorvickTest::writeFile(library + "Calendars/Calendar.sqlitedb", "x"));
    ASSERT_TRUE(CorvickTest::writeFile(library + "Mail/V10/MailData/Envelope Index", "x"));
    for (const Case &c : cases) {
        CorvickTest::writeFile(store->filePath(QStringLiteral("config.json")), c.config);
        store->setFreshness(c.record ? QList<SourceFreshness>{*c.record} : QList<SourceFreshness>{});
        auto &model = makeSettings();
        EXPECT_EQ(row(model, c.row, "status"), QString::fromLatin1(c.status)) << c.config;
        EXPECT_EQ(model.sourceRows().at(c.row).toMap().value("failing").toBool(), c.failing) << c.config;
    }
}

// The phone line's row follows its key: skipped in setup it is not connected yet (nothing failed)
// and its Fix leads to where the key goes; a key saved in setup shows at once; a line that lost
// its key after being read shows its record's failure.
TEST_F(SettingsTest, ThePhoneLineRowFollowsItsKey)
{
    const QString gone = QStringLiteral("The phone line has no API key any more.");
    const struct
    {
        const char *name;
        bool key;
        std::optional<SourceFreshness> record;
        QString status;
        bool failing;
        bool fix;
    } cases[] = {
        {"skipped", false, std::nullopt,
         QStringLiteral("Not connected yet. Its key goes in setup's Your accounts: press Fix."), false, true},
        {"lost its key after a read", false, entry("quo", gone, true), gone, true, true},
        {"key saved, not read yet", true, std::nullopt, QStringLiteral("Key saved; not checked yet."), false, false},
        {"key saved and read", true, entry("quo", std::nullopt, true), QStringLiteral("Up to date"), false, false},
    };
    keyKept = true;
    openStore();
    CorvickTest::writeFile(store->filePath(QStringLiteral("config.json")), R"({"quo": true})");
    for (const auto &c : cases) {
        secrets->values.clear();
        if (c.key)
            secrets->values.insert(QStringLiteral("quoApiKey"), QStringLiteral("good-key"));
        store->setFreshness(c.record ? QList<SourceFreshness>{*c.record} : QList<SourceFreshness>{});
        auto &model = makeSettings();
        ASSERT_TRUE(until([&] { return row(model, 1, "status") == c.status; }))
            << c.name << ": " << row(model, 1, "status").toStdString();
        EXPECT_EQ(model.sourceRows().at(1).toMap().value("failing").toBool(), c.failing) << c.name;
        EXPECT_EQ(model.sourceRows().at(1).toMap().value("fix").toBool(), c.fix) << c.name;
    }

    // A key entered in setup shows as soon as setup moves on, before any check.
    secrets->values.clear();
    store->setFreshness({});
    auto &model = makeSettings();
    ASSERT_TRUE(until([&] { return row(model, 1, "status").startsWith(QStringLiteral("Not connected yet")); }));
    // Kept by setup's accounts step, which then moves on.
    secrets->values.insert(QStringLiteral("quoApiKey"), QStringLiteral("good-key"));
    ASSERT_TRUE(SetupProgress::setSetupStep(*store, SetupStep::notes));
    EXPECT_TRUE(until([&] { return row(model, 1, "status") == QStringLiteral("Key saved; not checked yet."); }));
}

TEST_F(SettingsTest, RedrawsShareOneToolSearchAMinute)
{
    // Only the login shell knows the tools: no folder on PATH, none under the home folder.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", "");
    const QString claude = CorvickTest::writeFakeTool(path("tools"), "claude", "#!/bin/sh\n");
    const QString calls = path("shell-calls");
    const QString shellPath =
        CorvickTest::writeFakeTool(path("bin"), "login-shell",
                                   "#!/bin/sh\necho \"$2\" >> " + calls.toUtf8() + "\ncase \"$2\" in *claude) echo " +
                                       claude.toUtf8() + " ;; esac\n");
    const auto searches = [&] {
        return QString::fromUtf8(CorvickTest::readFile(calls)).split(u'\n', Qt::SkipEmptyParts);
    };
    QDir().mkpath(home());
    LoginShell shell(shellPath, home(), clock);
    openStore();
    SettingsViewModel::Services services;
    services.agents = std::make_shared<LocalAgentDetector>(home(), shell);
    SettingsViewModel model(*store, services);
    EXPECT_EQ(model.claudePath(), claude);
    EXPECT_EQ(model.codexPath(), QStringLiteral("Not detected"));

    QSignalSpy changed(&model, &SettingsViewModel::changed);
    for (int redraw = 0; redraw < 20; ++redraw) {
        store->setFreshness({entry("mail", std::nullopt, redraw % 2 == 0)});
        QCoreApplication::processEvents();
        clock.advanceSeconds(2);
    }
    EXPECT_EQ(changed.size(), 20) << "each store change redraws on its own turn of the loop";
    EXPECT_EQ(searches(), (QStringList{"command -v claude", "command -v codex"}))
        << "the first read and 20 redraws within a minute: one search per tool";
    EXPECT_EQ(model.claudePath(), claude);

    clock.advanceSeconds(20);
    store->setFreshness({});
    QCoreApplication::processEvents();
    EXPECT_EQ(searches().size(), 4) << "a minute later the next redraw searches again";
    EXPECT_EQ(model.claudePath(), claude);
    qputenv("PATH", savedPath);
}

TEST_F(SettingsTest, ReadOnlyReasonAndTheScreen)
{
    openStore();
    auto owner = std::make_unique<Store>(data(), clock);
    std::swap(owner, store);
    // A source read a minute ago offers nothing to fix; one that failed does.
    CorvickTest::writeFile(store->filePath(QStringLiteral("config.json")), R"({"imessage": true, "quo": true})");
    store->setFreshness(
        {entry("imessage", std::nullopt, true), entry("quo", QStringLiteral("Quo returned HTTP 401"), true)});
    auto &model = makeSettings();
    EXPECT_TRUE(model.readOnlyText().startsWith(QStringLiteral("Another Corvick is using ")));

    QQuickItem *root = screen.load(QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Settings/SettingsScreen.qml")),
                                   {{QStringLiteral("model"), QVariant::fromValue(settings.get())}}, QSize(1100, 1100));
    ASSERT_TRUE(root);
    EXPECT_FALSE(CorvickTest::ScreenHarness::findInTree(root, QStringLiteral("fix_Messages"))->isVisible());
    EXPECT_TRUE(CorvickTest::ScreenHarness::findInTree(root, QStringLiteral("fix_Quo"))->isVisible());
    screen.click(CorvickTest::ScreenHarness::findInTree(root, QStringLiteral("runSetupAgain")));
    screen.click(CorvickTest::ScreenHarness::findInTree(root, QStringLiteral("fix_Quo")));
    screen.click(CorvickTest::ScreenHarness::findInTree(root, QStringLiteral("openSourceSettings")));
    screen.click(CorvickTest::ScreenHarness::findInTree(root, QStringLiteral("revealDataFolder")));
    EXPECT_EQ(setupSteps, (QStringList{"welcome", "accounts"}));
    EXPECT_EQ(desktop->opened.size(), 1);
    EXPECT_EQ(desktop->revealed.size(), 1);
    EXPECT_TRUE(CorvickTest::ScreenHarness::findInTree(root, QStringLiteral("noConnectors"))->isVisible());
    screen.grab(QStringLiteral("settings"));
}

TEST(SettingsConnectorRows, StateAndDetailOfEachRecipe)
{
    struct Case
    {
        bool valid;
        bool approved;
        bool enabled;
        const char *detail;
        const char *state;
    };
    const Case cases[] = {
        {true, true, true, "contacts · places", "On"},
        {true, true, false, "contacts · places", "Off"},
        {true, false, false, "contacts · places", "Not approved"},
        {false, false, false, "missing \"base\"", "Not valid"},
    };
    for (const Case &c : cases) {
        Corvick::ConnectorInfo info;
        info.name = QStringLiteral("portal");
        info.capabilities = {QStringLiteral("contacts"), QStringLiteral("places")};
        info.valid = c.valid;
        info.errors = c.valid ? QStringList() : QStringList{QStringLiteral("missing \"base\""), QStringLiteral("more")};
        info.approved = c.approved;
        info.enabled = c.enabled;
        const QList<ConnectorRow> rows = Corvick::Settings::connectorRows(QList<Corvick::ConnectorInfo>{info});
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].title, QStringLiteral("portal"));
        EXPECT_EQ(rows[0].detail, QString::fromUtf8(c.detail)) << c.state;
        EXPECT_EQ(rows[0].state, QString::fromUtf8(c.state));
    }
}

} // namespace
} // namespace SettingsTestsFile
