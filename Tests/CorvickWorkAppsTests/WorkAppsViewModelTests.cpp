// The work-apps panel over a real store: Slack validated against a local TLS server, Basecamp's
// sign-in with a scripted redirect and the same server for the token and accounts, a table that
// fails each step in turn, and one pass through a real keyring on a private session bus.
#include "Corvick/Platform/KeychainSecretStore.hpp"
#include "Corvick/UI/Setup/DesktopServices.hpp"
#include "Corvick/UI/WorkApps/WorkAppsViewModel.hpp"
#include "CorvickCore/BasecampAuth/LaunchpadTokenClient.hpp"
#include "CorvickCore/Platform/SecretStore.hpp"
#include "CorvickCore/Setup/StoreSourceActions.hpp"
#include "CorvickCore/SourceConnector/WorkAppSecrets.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include "TestSupport/SessionBus.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/TlsTestServer.hpp"

#include <QDBusConnection>
#include <QDBusContext>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace Corvick;
using Corvick::WorkAppsUI::WorkAppsViewModel;
using CorvickTest::readFile;
using CorvickTest::TlsTestServer;
using CorvickTest::writeFile;

namespace {

const char *kGeneric = "Couldn't connect. Check your app settings and try again.";

QByteArray ok(const QByteArray &body)
{
    return TlsTestServer::response(200, {{"Content-Type", "application/json"}}, body);
}

// A secret store that refuses the accounts listed in `failing`.
class FailingSecrets : public MemorySecretStore
{
public:
    QSet<QString> failing;
    QStringList writes;
    QCoro::Task<void> write(QString account, QString value) override
    {
        if (failing.contains(account))
            throw CorvickError(QStringLiteral("keyring refused"));
        writes.append(account);
        co_await MemorySecretStore::write(account, value);
    }
    QCoro::Task<void> remove(QString account) override
    {
        if (failing.contains(account))
            throw CorvickError(QStringLiteral("keyring refused"));
        co_await MemorySecretStore::remove(account);
    }
};

// The browser's return, without a browser: the code for the state the page was opened with.
class ScriptedRedirect : public LoginRedirect
{
public:
    bool refuse = false;
    QCoro::Task<QString> receive(QString state, std::function<void()> open) override
    {
        if (refuse)
            throw CorvickError(QStringLiteral("Basecamp login timed out. Connect again."));
        open();
        lastState = state;
        co_return QStringLiteral("CODE");
    }
    QString lastState;
};

// A notification service that only says who it is.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public Q_SLOTS:
    QString GetServerInformation() { return QStringLiteral("fake"); }
};

class WorkAppsTest : public CorvickTest::TempDirTest
{
protected:
    ManualClock clock{QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc())};
    std::unique_ptr<Store> store;
    std::shared_ptr<SecretStore> secretStore = std::make_shared<FailingSecrets>();
    QList<QUrl> opened;
    QStringList copied;
    std::shared_ptr<ScriptedRedirect> redirect = std::make_shared<ScriptedRedirect>();
    bool slackRefuses = false;
    QByteArray accountsBody =
        R"({"accounts":[{"product":"bc3","id":42,"name":"Builders"},{"product":"bc3","id":7,"name":"Rentals"}]})";
    TlsTestServer server{[this](const CorvickTest::SeenRequest &request) -> std::optional<QByteArray> {
        const QByteArray path = request.target.split('?').value(0);
        if (path == "/api/auth.test")
            return ok(slackRefuses ? R"({"ok":false,"error":"invalid_auth"})"
                                   : R"({"ok":true,"team_id":"T1","user_id":"U1","team":"Acme"})");
        if (path == "/api/team.info")
            return ok(R"({"ok":true,"team":{"name":"Acme Co"}})");
        if (path == "/api/users.info")
            return ok(
                R"({"ok":true,"user":{"id":"U1","name":"ana","real_name":"Ana Ruiz","profile":{"display_name":"Ana"}}})");
        if (path == "/authorization/token")
            return ok(R"({"access_token":"AT","refresh_token":"RT","expires_in":1209600})");
        if (path == "/authorization.json")
            return ok(accountsBody);
        return TlsTestServer::response(404);
    }};

    FailingSecrets &failing() { return static_cast<FailingSecrets &>(*secretStore); }

    std::unique_ptr<WorkAppsViewModel> make()
    {
        if (!store)
            store = std::make_unique<Store>(path(QStringLiteral("data")), clock);
        ConnectorKit::URLSessionTransport::Options options;
        options.connectTo = server.connectTo();
        options.caFile = CorvickTest::TestCertificates::shared().caFile;
        WorkAppsViewModel::Services services;
        services.secrets = std::make_shared<WorkAppSecrets>(secretStore);
        services.transport = [options] { return std::make_shared<ConnectorKit::URLSessionTransport>(options); };
        services.slackBase = QStringLiteral("https://api.example.test/api/");
        services.openBrowser = [this](const QUrl &url) { opened.append(url); };
        services.copy = [this](const QString &text) { copied.append(text); };
        services.basecamp.redirect = redirect;
        services.basecamp.openBrowser = [this](const QUrl &url) { opened.append(url); };
        services.basecamp.tokenClient =
            std::make_shared<LaunchpadTokenClient>(options, QStringLiteral("https://api.example.test"), clock);
        services.basecamp.transport = std::make_shared<ConnectorKit::URLSessionTransport>(options);
        services.basecamp.secrets = services.secrets;
        services.basecamp.oauthBase = QStringLiteral("https://api.example.test");
        services.sources = std::make_shared<StoreSourceActions>(*store);
        auto model = std::make_unique<WorkAppsViewModel>(*store, services);
        model->appear();
        return model;
    }
    // Runs one action to its end.
    static void finish(WorkAppsViewModel &model, const std::function<void()> &start)
    {
        QSignalSpy done(&model, &WorkAppsViewModel::finishedAction);
        start();
        if (model.busy()) {
            ASSERT_TRUE(done.wait(10000));
        }
        QCoreApplication::processEvents();
    }
    QJsonObject config() const { return Json::parseObject(readFile(store->filePath(QStringLiteral("config.json")))); }
    QString secret(const QString &key) { return static_cast<MemorySecretStore &>(*secretStore).values.value(key); }
};

TEST_F(WorkAppsTest, SlackConnectReplaceAndDisconnect)
{
    auto model = make();
    EXPECT_EQ(model->slackStatus(), QStringLiteral("Not set up"));
    EXPECT_FALSE(model->slackSaveEnabled());
    model->setSlackToken(QStringLiteral("xoxp-1"));
    Cursors cursors = store->state();
    cursors.connectorReconnect = QMap<QString, QString>{{"slack:T1", "Reconnect Slack"}};
    cursors.connectorCursors = QMap<QString, QString>{{"slack:T1", "c1"}};
    store->state() = cursors;
    finish(*model, [&] { model->connectSlack(); });
    EXPECT_EQ(model->message(), QStringLiteral("Connected to Acme Co as Ana Ruiz"));
    EXPECT_TRUE(model->slackToken().isEmpty());
    EXPECT_EQ(secret("slack:T1"), QStringLiteral("xoxp-1"));
    EXPECT_EQ(model->slackRows().size(), 1);
    EXPECT_EQ(model->slackStatus(), QStringLiteral("Ready"));
    EXPECT_FALSE(store->state().connectorReconnect->contains("slack:T1"));
    EXPECT_TRUE(store->state().connectorCursors->contains("slack:T1")) << "connecting keeps the reader's place";

    // The same workspace again replaces its record and secret.
    model->setSlackToken(QStringLiteral("xoxp-2"));
    finish(*model, [&] { model->connectSlack(); });
    EXPECT_EQ(config().value("workApps").toObject().value("slack").toArray().size(), 1);
    EXPECT_EQ(secret("slack:T1"), QStringLiteral("xoxp-2"));

    SourceFreshness fresh;
    fresh.id = QStringLiteral("Slack");
    store->setFreshness({fresh});
    finish(*model, [&] { model->disconnectSlack(QStringLiteral("T1")); });
    EXPECT_TRUE(model->slackRows().isEmpty());
    EXPECT_TRUE(secret("slack:T1").isEmpty());
    EXPECT_FALSE(store->state().connectorCursors->contains("slack:T1"));
    EXPECT_TRUE(store->freshness().isEmpty()) << "the last workspace takes its freshness along";
    EXPECT_TRUE(model->message().isEmpty());
}

TEST_F(WorkAppsTest, SlackFailuresStopWhereTheyHappen)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        bool secretStored;
        QString message;
    };
    const QList<Case> cases{
        {"a token with the wrong prefix", [&] {}, false, kGeneric},
        // Slack's refusal is a source-connector error: its own sentence shows.
        {"Slack refuses", [&] { slackRefuses = true; }, false, "Reconnect Slack"},
        {"the keyring refuses", [&] { failing().failing = {"slack:T1"}; }, false, kGeneric},
        {"config.json unreadable", [&] { writeFile(store->filePath("config.json"), "{"); }, true, kGeneric},
    };
    int n = 0;
    for (const Case &c : cases) {
        store.reset();
        QDir(path("data")).removeRecursively();
        secretStore = std::make_shared<FailingSecrets>();
        slackRefuses = false;
        auto model = make();
        c.arrange();
        model->setSlackToken(n++ == 0 ? QStringLiteral("xoxb-bot") : QStringLiteral("xoxp-1"));
        finish(*model, [&] { model->connectSlack(); });
        EXPECT_EQ(model->message(), c.message) << c.name;
        EXPECT_FALSE(model->slackToken().isEmpty()) << c.name << ": the field keeps its text";
        EXPECT_EQ(!secret("slack:T1").isEmpty(), c.secretStored) << c.name;
        EXPECT_TRUE(model->slackRows().isEmpty()) << c.name;
        EXPECT_FALSE(model->busy()) << c.name;
    }
}

TEST_F(WorkAppsTest, BasecampSignInChooseAndDisconnect)
{
    auto model = make();
    EXPECT_FALSE(model->basecampConnectEnabled());
    model->setClientID(QStringLiteral("client-1"));
    model->setClientSecret(QStringLiteral("s3cret"));
    model->setContactEmail(QStringLiteral("a@"));
    EXPECT_TRUE(model->basecampConnectEnabled()) << "\"a@\" is enough";
    finish(*model, [&] { model->connectBasecamp(); });
    EXPECT_EQ(model->message(), QStringLiteral("Choose an account."));
    EXPECT_EQ(model->accounts().size(), 2);
    EXPECT_TRUE(model->clientSecret().isEmpty());
    EXPECT_FALSE(model->basecampConnectEnabled()) << "the secret field was emptied";
    EXPECT_EQ(secret("basecamp:client-secret"), QStringLiteral("s3cret"));
    EXPECT_EQ(redirect->lastState.size(), 72);
    EXPECT_EQ(redirect->lastState, redirect->lastState.toUpper());

    Cursors cursors = store->state();
    cursors.connectorReconnect = QMap<QString, QString>{{"basecamp:42", "Reconnect Basecamp"}};
    cursors.connectorCursors = QMap<QString, QString>{{"basecamp:42", "c"}};
    store->state() = cursors;
    finish(*model, [&] { model->chooseAccount(QStringLiteral("42")); });
    finish(*model, [&] { model->chooseAccount(QStringLiteral("7")); });
    EXPECT_EQ(model->message(), QStringLiteral("Connected to Rentals"));
    EXPECT_TRUE(model->accounts().isEmpty());
    EXPECT_EQ(model->basecampRows().size(), 2);
    EXPECT_EQ(config().value("workApps").toObject().value("basecampClientID").toString(), QStringLiteral("client-1"));
    EXPECT_FALSE(store->state().connectorReconnect->contains("basecamp:42"));
    EXPECT_TRUE(store->state().connectorCursors->contains("basecamp:42"));

    // One of two: the shared secrets stay. The last: they go, with the freshness entry.
    SourceFreshness fresh;
    fresh.id = QStringLiteral("BASECAMP");
    store->setFreshness({fresh});
    finish(*model, [&] { model->disconnectBasecamp(QStringLiteral("42")); });
    EXPECT_FALSE(secret("basecamp:token").isEmpty());
    EXPECT_FALSE(store->state().connectorCursors->contains("basecamp:42"));
    EXPECT_EQ(store->freshness().size(), 1);
    finish(*model, [&] { model->disconnectBasecamp(QStringLiteral("7")); });
    for (const char *key : {"basecamp:token", "basecamp:client-secret", "basecamp:contact-email"})
        EXPECT_TRUE(secret(key).isEmpty()) << key;
    EXPECT_TRUE(store->freshness().isEmpty());
    EXPECT_EQ(config().value("workApps").toObject().value("basecampClientID").toString(), QStringLiteral("client-1"));
}

TEST_F(WorkAppsTest, BasecampFailuresShowNoButtonsUntilTheSecretsAreStored)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QStringList stored;
    };
    const QList<Case> cases{
        {"the login times out", [&] { redirect->refuse = true; }, {}},
        {"the contact e-mail is refused", [&] { failing().failing = {"basecamp:contact-email"}; }, {}},
        {"the client secret is refused",
         [&] { failing().failing = {"basecamp:client-secret"}; },
         {"basecamp:contact-email"}},
        {"the token is refused",
         [&] { failing().failing = {"basecamp:token"}; },
         {"basecamp:contact-email", "basecamp:client-secret"}},
    };
    for (const Case &c : cases) {
        store.reset();
        QDir(path("data")).removeRecursively();
        secretStore = std::make_shared<FailingSecrets>();
        redirect->refuse = false;
        auto model = make();
        c.arrange();
        model->setClientID(QStringLiteral("client-1"));
        model->setClientSecret(QStringLiteral("s3cret"));
        model->setContactEmail(QStringLiteral("sam@example.com"));
        finish(*model, [&] { model->connectBasecamp(); });
        EXPECT_EQ(model->message(), QString::fromUtf8(kGeneric)) << c.name;
        EXPECT_TRUE(model->accounts().isEmpty()) << c.name << ": no account button";
        EXPECT_EQ(model->clientSecret(), QStringLiteral("s3cret")) << c.name;
        EXPECT_EQ(failing().writes, c.stored) << c.name;
    }

    // Choosing with an unreadable config.json changes nothing.
    store.reset();
    QDir(path("data")).removeRecursively();
    secretStore = std::make_shared<FailingSecrets>();
    auto model = make();
    model->setClientID(QStringLiteral("client-1"));
    model->setClientSecret(QStringLiteral("s3cret"));
    model->setContactEmail(QStringLiteral("sam@example.com"));
    finish(*model, [&] { model->connectBasecamp(); });
    writeFile(store->filePath("config.json"), "[]");
    finish(*model, [&] { model->chooseAccount(QStringLiteral("42")); });
    EXPECT_EQ(model->message(), QString::fromUtf8(kGeneric));
    EXPECT_EQ(model->accounts().size(), 2);
    EXPECT_EQ(readFile(store->filePath("config.json")), QByteArray("[]"));
}

TEST_F(WorkAppsTest, DemoDataRefusesEveryActionButCopying)
{
    store = std::make_unique<Store>(path(QStringLiteral("data")), clock);
    writeFile(store->filePath(QStringLiteral("demo-seed.json")), R"({"kind":"corvick-synthetic-preview-v1"})");
    store = std::make_unique<Store>(path(QStringLiteral("data")), clock);
    auto model = make();
    ASSERT_TRUE(model->demo());
    model->setSlackToken(QStringLiteral("xoxp-1"));
    EXPECT_FALSE(model->slackSaveEnabled());
    EXPECT_FALSE(model->run([]() -> QCoro::Task<void> { co_return; }));
    model->openSlackApp(true);
    EXPECT_TRUE(opened.isEmpty());
    model->copyManifest();
    ASSERT_EQ(copied.size(), 1);
    EXPECT_TRUE(copied[0].contains(QStringLiteral("\"channels:history\"")));
}

TEST_F(WorkAppsTest, SecretsGoThroughARealKeyring)
{
    CorvickTest::SessionBus bus;
    ASSERT_TRUE(bus.startKeyring()) << bus.problem().toStdString();
    secretStore = std::make_shared<KeychainSecretStore>();
    auto model = make();
    model->setSlackToken(QStringLiteral("xoxp-real"));
    finish(*model, [&] { model->connectSlack(); });
    EXPECT_EQ(model->message(), QStringLiteral("Connected to Acme Co as Ana Ruiz"));
    model->setClientID(QStringLiteral("client-1"));
    model->setClientSecret(QStringLiteral("s3cret"));
    model->setContactEmail(QStringLiteral("sam@example.com"));
    finish(*model, [&] { model->connectBasecamp(); });
    EXPECT_EQ(model->accounts().size(), 2);
    auto keychain = std::make_shared<KeychainSecretStore>();
    EXPECT_EQ(CorvickTest::runTask(keychain->read(QStringLiteral("slack:T1"))), QStringLiteral("xoxp-real"));
    EXPECT_EQ(CorvickTest::runTask(keychain->read(QStringLiteral("basecamp:client-secret"))), QStringLiteral("s3cret"));
    finish(*model, [&] { model->disconnectSlack(QStringLiteral("T1")); });
    EXPECT_EQ(CorvickTest::runTask(keychain->read(QStringLiteral("slack:T1"))), std::nullopt);
    EXPECT_FALSE(readFile(store->filePath(QStringLiteral("config.json"))).contains("xoxp")) << "never in a file";

    // The same private bus answers setup's notification question: nobody, then a service.
    EXPECT_EQ(CorvickTest::runTask(Setup::DesktopServices::notificationsOn()), std::optional<bool>(false));
    FakeNotifications fake;
    QDBusConnection serverBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-notifications"));
    ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    EXPECT_EQ(CorvickTest::runTask(Setup::DesktopServices::notificationsOn()), std::optional<bool>(true));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
}

} // namespace

#include "WorkAppsViewModelTests.moc"
