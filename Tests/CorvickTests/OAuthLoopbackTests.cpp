// The loopback listener of the Basecamp sign-in, driven by real sockets on 127.0.0.1, and the whole
// connection sequence: opener, listener, code exchange and account list on the TLS test server,
// the three secrets, and the account choice.
#include "Corvick/OAuthLoopback/OAuthLoopback.hpp"

#include "CorvickCore/BasecampAuth/BasecampAuth.hpp"
#include "CorvickCore/BasecampAuth/BasecampSignIn.hpp"
#include "CorvickCore/BasecampAuth/LaunchpadTokenClient.hpp"
#include "CorvickCore/Platform/SecretStore.hpp"
#include "CorvickCore/SourceConnector/SourceConnector.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Clock.hpp"

#include "TestSupport/TestSupport.hpp"
#include "TestSupport/TlsTestServer.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace OAuthLoopbackTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::runTask;

const QString state = QStringLiteral("STATE-1");
const QByteArray accepted = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 26\r\n"
                            "Connection: close\r\n\r\nYou can return to Corvick.";
const QByteArray refused =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 64\r\n"
    "Connection: close\r\n\r\nLogin couldn't be verified. Return to Corvick and connect again.";

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free loopback port");
    return probe.serverPort();
}

// Turns the event loop until `done` holds; a watchdog, not a timing: it only ends a hung test.
bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer watchdog;
    watchdog.start();
    while (!done()) {
        if (watchdog.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// A browser connection: connects, sends `pieces` on successive turns of the event loop, and keeps
// what it receives until the listener closes it.
struct Browser
{
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;

    Browser(quint16 port, QList<QByteArray> pieces)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] {
            received += socket.readAll();
            closed = true;
        });
        QObject::connect(&socket, &QTcpSocket::connected, [this, pieces] { send(pieces); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    void send(QList<QByteArray> pieces)
    {
        if (pieces.isEmpty() || socket.state() != QAbstractSocket::ConnectedState)
            return;
        socket.write(pieces.takeFirst());
        socket.flush();
        QTimer::singleShot(0, &socket, [this, pieces] { send(pieces); });
    }
};

QByteArray requestFor(const QString &code, const QString &withState = state)
{
    return "GET /basecamp/callback?code=" + code.toUtf8() + "&state=" + withState.toUtf8() +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

TEST(OAuthLoopback, AnswersTheRedirectAndReturnsTheCode)
{
    const quint16 port = freePort();
    OAuthLoopback loopback(port);
    std::unique_ptr<Browser> browser;
    int opened = 0;
    // The request line arrives in small pieces; the headers after it are never needed.
    const QByteArray request = requestFor(QStringLiteral("abc"));
    const auto open = [&] {
        ++opened;
        EXPECT_TRUE(loopback.isOpen());
        browser = std::make_unique<Browser>(
            port, QList<QByteArray>{request.left(5), request.mid(5, 20), request.mid(25, 10), request.mid(35)});
    };
    EXPECT_EQ(runTask(loopback.receive(state, open)), QStringLiteral("abc"));
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(loopback.isOpen());
    ASSERT_TRUE(waitUntil([&] { return browser->closed; }));
    EXPECT_EQ(browser->received, accepted);

    // Idle again: the same port serves the next login, which refuses another state.
    std::unique_ptr<Browser> second;
    const auto openAgain = [&] {
        second = std::make_unique<Browser>(port, QList<QByteArray>{requestFor("abc", "OTHER")});
    };
    try {
        runTask(loopback.receive(state, openAgain));
        ADD_FAILURE() << "a foreign state is refused";
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Basecamp login couldn't be verified. Connect again."));
    }
    ASSERT_TRUE(waitUntil([&] { return second->closed; }));
    EXPECT_EQ(second->received, refused);
}

TEST(OAuthLoopback, PortHeldElsewhere)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    OAuthLoopback loopback(holder.serverPort());
    bool opened = false;
    try {
        runTask(loopback.receive(state, [&] { opened = true; }));
        ADD_FAILURE() << "the port is taken";
    } catch (const CorvickError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Couldn't start Basecamp login. Check port 47815."));
    }
    EXPECT_FALSE(opened);
    EXPECT_FALSE(loopback.isOpen());
}

TEST(OAuthLoopback, ConnectionsThatCannotCarryARequestAreDropped)
{
    // Idle speculative connections, one that overflows, one that closes early and one that is not
    // UTF-8: none of them ends the login; the request on the last connection is served, and the
    // idle ones are closed with it.
    const quint16 port = freePort();
    OAuthLoopback loopback(port);
    std::vector<std::unique_ptr<Browser>> browsers;
    const auto open = [&] {
        browsers.push_back(std::make_unique<Browser>(port, QList<QByteArray>{}));
        browsers.push_back(std::make_unique<Browser>(port, QList<QByteArray>{QByteArray(8193, 'a')}));
        browsers.push_back(std::make_unique<Browser>(port, QList<QByteArray>{"\xff\xfe GET\r\n"}));
        ASSERT_TRUE(waitUntil([&] { return browsers[1]->closed && browsers[2]->closed; }));
        EXPECT_TRUE(browsers[1]->received.isEmpty()) << "no reply to an overflow";
        EXPECT_TRUE(browsers[2]->received.isEmpty());
        browsers.push_back(std::make_unique<Browser>(port, QList<QByteArray>{"GET /basecamp/call"}));
        ASSERT_TRUE(waitUntil([&] {
            return browsers[3]->socket.bytesToWrite() == 0 &&
                   browsers[3]->socket.state() == QAbstractSocket::ConnectedState;
        }));
        browsers[3]->socket.disconnectFromHost();
        ASSERT_TRUE(waitUntil([&] { return loopback.openConnections() == 1; })) << "only the idle one is left";
        EXPECT_TRUE(loopback.isOpen());
        browsers.push_back(std::make_unique<Browser>(port, QList<QByteArray>{requestFor(QStringLiteral("xyz"))}));
    };
    EXPECT_EQ(runTask(loopback.receive(state, open)), QStringLiteral("xyz"));
    ASSERT_TRUE(waitUntil([&] { return browsers[0]->closed && browsers[4]->closed; }));
    EXPECT_TRUE(browsers[0]->received.isEmpty());
    EXPECT_EQ(browsers[4]->received, accepted);
}

TEST(OAuthLoopback, AtMostFourConnectionsAtOnce)
{
    const quint16 port = freePort();
    OAuthLoopback loopback(port);
    std::vector<std::unique_ptr<Browser>> browsers;
    const auto open = [&] {
        for (int i = 0; i < 5; ++i)
            browsers.push_back(std::make_unique<Browser>(port, QList<QByteArray>{}));
        ASSERT_TRUE(waitUntil([&] { return browsers[4]->closed; })) << "the fifth is closed at once";
        EXPECT_EQ(loopback.openConnections(), 4);
        // One idle connection goes away: its place serves the request.
        browsers[0]->socket.disconnectFromHost();
        ASSERT_TRUE(waitUntil([&] { return loopback.openConnections() == 3; }));
        browsers.push_back(std::make_unique<Browser>(port, QList<QByteArray>{requestFor(QStringLiteral("k"))}));
    };
    EXPECT_EQ(runTask(loopback.receive(state, open)), QStringLiteral("k"));
    ASSERT_TRUE(waitUntil([&] { return browsers[5]->closed; }));
    EXPECT_EQ(browsers[5]->received, accepted);
}

TEST(OAuthLoopback, TimeOutCancellationAndASecondReceive)
{
    const quint16 port = freePort();
    {
        OAuthLoopback loopback(port, std::chrono::milliseconds(50));
        try {
            runTask(loopback.receive(state, [] {}));
            ADD_FAILURE() << "nothing arrives";
        } catch (const CorvickError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Basecamp login timed out. Connect again."));
        }
        EXPECT_FALSE(loopback.isOpen());
    }

    OAuthLoopback loopback(port);
    ConnectorKit::CancelSource cancel;
    EXPECT_THROW(runTask(loopback.receive(
                     state, [&] { QTimer::singleShot(0, [&] { cancel.cancel(); }); }, cancel.token())),
                 ConnectorKit::Cancelled);
    EXPECT_FALSE(loopback.isOpen());

    // A second receive while one waits fails at once and leaves the first one open.
    std::unique_ptr<Browser> browser;
    QString secondError;
    const auto open = [&] {
        try {
            runTask(loopback.receive(QStringLiteral("OTHER"), [] { ADD_FAILURE() << "not opened twice"; }));
        } catch (const CorvickError &error) {
            secondError = error.message();
        }
        EXPECT_TRUE(loopback.isOpen());
        browser = std::make_unique<Browser>(port, QList<QByteArray>{requestFor(QStringLiteral("first"))});
    };
    EXPECT_EQ(runTask(loopback.receive(state, open)), QStringLiteral("first"));
    EXPECT_EQ(secondError, QStringLiteral("Basecamp login is already open."));
}

TEST(OAuthLoopback, DestroyedWhileWaiting)
{
    auto loopback = std::make_unique<OAuthLoopback>(freePort());
    auto waiting = loopback->receive(state, [&] { QTimer::singleShot(0, [&] { loopback.reset(); }); });
    EXPECT_THROW(runTask(std::move(waiting)), ConnectorKit::Cancelled);
}

// Remembers the order in which secrets were written.
class RecordingSecretStore : public MemorySecretStore
{
public:
    QStringList writes;
    QCoro::Task<void> write(QString account, QString value) override
    {
        writes.append(account);
        co_await MemorySecretStore::write(account, value);
    }
};

QByteArray httpReply(const QByteArray &body)
{
    return CorvickTest::TlsTestServer::response(200, {{"Content-Type", "application/json"}}, body);
}

TEST(BasecampSignInFlow, FromBrowserToChosenAccount)
{
    CorvickTest::TlsTestServer server([](const CorvickTest::SeenRequest &request) -> std::optional<QByteArray> {
        if (request.target == "/authorization/token")
            return httpReply(R"({"access_token":"AT","refresh_token":"RT","expires_in":1209600})");
        if (request.target == "/authorization.json")
            return httpReply(
                R"({"accounts":[{"product":"bc3","id":42,"name":"Builders"},{"product":"bc2","id":1,"name":"Old"}]})");
        return CorvickTest::TlsTestServer::response(404);
    });
    ConnectorKit::URLSessionTransport::Options options;
    options.connectTo = server.connectTo();
    options.caFile = CorvickTest::TestCertificates::shared().caFile;
    const QString oauthBase = QStringLiteral("https://api.example.test");
    ManualClock clock(QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc()));

    const quint16 port = freePort();
    auto loopback = std::make_shared<OAuthLoopback>(port);
    auto memory = std::make_shared<RecordingSecretStore>();
    QList<QUrl> opened;
    std::unique_ptr<Browser> browser;
    BasecampSignIn::Services services;
    services.redirect = loopback;
    services.openBrowser = [&](const QUrl &url) {
        opened.append(url);
        // The browser comes back with the state of the page it was sent to.
        const QString sentState = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        browser = std::make_unique<Browser>(port, QList<QByteArray>{requestFor(QStringLiteral("CODE"), sentState)});
    };
    services.tokenClient = std::make_shared<LaunchpadTokenClient>(options, oauthBase, clock);
    services.transport = std::make_shared<ConnectorKit::URLSessionTransport>(options);
    services.secrets = std::make_shared<WorkAppSecrets>(memory);
    services.oauthBase = oauthBase;
    BasecampSignIn signIn(services);

    // Not configured: nothing listens, nothing is written.
    for (const BasecampSignIn::Credentials &missing : {BasecampSignIn::Credentials{"", "secret", "sam@example.com"},
                                                       BasecampSignIn::Credentials{"id", "", "sam@example.com"},
                                                       BasecampSignIn::Credentials{"id", "secret", "sam"}}) {
        try {
            runTask(signIn.connect(missing));
            ADD_FAILURE() << "not configured";
        } catch (const CorvickError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Basecamp sign-in isn't configured. Enter your integration's "
                                                      "client ID and client secret."));
        }
    }
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(memory->writes.isEmpty());

    const auto found = runTask(
        signIn.connect({QStringLiteral("client-1"), QStringLiteral("s+cret"), QStringLiteral("sam@example.com")}));
    ASSERT_EQ(opened.size(), 1);
    const QUrlQuery query(opened[0]);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/authorization/new"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), QStringLiteral("client-1"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).size(), 72);
    EXPECT_EQ(found.accounts, (QList<BasecampAccount>{{"42", "Builders"}}));
    EXPECT_EQ(found.message, QStringLiteral("Choose an account."));
    EXPECT_EQ(memory->writes, (QStringList{"basecamp:contact-email", "basecamp:client-secret", "basecamp:token"}));
    EXPECT_EQ(memory->values.value("basecamp:client-secret"), QStringLiteral("s+cret"));
    EXPECT_EQ(BasecampToken::decode(memory->values.value("basecamp:token").toUtf8()),
              (BasecampToken{"AT", "RT", clock.now().addSecs(1209600)}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].body,
              QByteArray("client_id=client-1&client_secret=s%2Bcret&code=CODE&redirect_uri=http%3A%2F%2F"
                         "127.0.0.1%3A47815%2Fbasecamp%2Fcallback&type=web_server"));
    EXPECT_EQ(requests[1].headers.value("user-agent"), QByteArray("Corvick (sam@example.com)"));
    EXPECT_EQ(requests[1].headers.value("authorization"), QByteArray("Bearer AT"));
    ASSERT_TRUE(waitUntil([&] { return browser->closed; }));
    EXPECT_EQ(browser->received, accepted);

    // The owner picks the account: config.json gains it (other settings kept), its reconnect
    // notice goes.
    QTemporaryDir home;
    CorvickTest::writeFile(home.filePath(QStringLiteral("config.json")),
                           R"({"pollSeconds": 300, "custom": "kept", "workApps": {"slack": [],
                               "basecamp": [{"id": "42", "name": "Old name"}, {"id": "7", "name": "Other"}]}})");
    Store store(home.path(), clock);
    Cursors cursors = store.state();
    cursors.connectorReconnect =
        QMap<QString, QString>{{"basecamp:42", "Reconnect Basecamp"}, {"slack:T1", "Reconnect Slack"}};
    store.state() = cursors;
    EXPECT_EQ(BasecampSignIn::choose(store, found.accounts[0], QStringLiteral("client-1")),
              QStringLiteral("Connected to Builders"));
    const Config config = store.config();
    ASSERT_TRUE(config.workApps.has_value());
    EXPECT_EQ(config.workApps->basecamp, (QList<BasecampAccount>{{"7", "Other"}, {"42", "Builders"}}));
    EXPECT_EQ(config.workApps->basecampClientID, QStringLiteral("client-1"));
    EXPECT_EQ(config.pollSeconds, 300);
    const QJsonObject raw =
        QJsonDocument::fromJson(CorvickTest::readFile(home.filePath(QStringLiteral("config.json")))).object();
    EXPECT_EQ(raw.value("custom").toString(), QStringLiteral("kept"));
    EXPECT_EQ(store.state().connectorReconnect, (QMap<QString, QString>{{"slack:T1", "Reconnect Slack"}}));

    // A config.json that does not read is left alone.
    CorvickTest::writeFile(home.filePath(QStringLiteral("config.json")), "{not json");
    EXPECT_THROW((void)BasecampSignIn::choose(store, found.accounts[0], QStringLiteral("client-1")), CorvickError);
    EXPECT_EQ(CorvickTest::readFile(home.filePath(QStringLiteral("config.json"))), QByteArray("{not json"));
}

// A sign-in whose browser comes straight back with code "CODE", against `server`.
BasecampSignIn::Services servicesOf(const CorvickTest::TlsTestServer &server, std::shared_ptr<SecretStore> secrets,
                                    std::unique_ptr<Browser> &browser)
{
    ConnectorKit::URLSessionTransport::Options options;
    options.connectTo = server.connectTo();
    options.caFile = CorvickTest::TestCertificates::shared().caFile;
    const quint16 port = freePort();
    BasecampSignIn::Services services;
    services.redirect = std::make_shared<OAuthLoopback>(port);
    services.openBrowser = [&browser, port](const QUrl &url) {
        const QString sentState = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        browser = std::make_unique<Browser>(port, QList<QByteArray>{requestFor(QStringLiteral("CODE"), sentState)});
    };
    services.tokenClient = std::make_shared<LaunchpadTokenClient>(options, QStringLiteral("https://api.example.test"));
    services.transport = std::make_shared<ConnectorKit::URLSessionTransport>(options);
    services.secrets = std::make_shared<WorkAppSecrets>(std::move(secrets));
    services.oauthBase = QStringLiteral("https://api.example.test");
    return services;
}

TEST(BasecampSignInFlow, FailureWritesNothing)
{
    CorvickTest::TlsTestServer server([](const CorvickTest::SeenRequest &) -> std::optional<QByteArray> {
        return CorvickTest::TlsTestServer::response(401);
    });
    auto memory = std::make_shared<MemorySecretStore>();
    std::unique_ptr<Browser> browser;
    BasecampSignIn signIn(servicesOf(server, memory, browser));
    try {
        runTask(signIn.connect({QStringLiteral("id"), QStringLiteral("secret"), QStringLiteral("sam@example.com")}));
        ADD_FAILURE() << "the token endpoint refuses";
    } catch (const SourceConnectorError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Reconnect Basecamp"));
    }
    EXPECT_TRUE(memory->values.isEmpty());
}

// A token that reads no Basecamp 3 account still completes the sign-in: the secrets are kept for
// when the owner gains one.
TEST(BasecampSignInFlow, NoAccountsFound)
{
    CorvickTest::TlsTestServer server([](const CorvickTest::SeenRequest &request) -> std::optional<QByteArray> {
        if (request.target == "/authorization/token")
            return httpReply(R"({"access_token":"AT","refresh_token":"RT","expires_in":1209600})");
        return httpReply(R"({"accounts":[{"product":"bc2","id":1,"name":"Old"}]})");
    });
    auto memory = std::make_shared<RecordingSecretStore>();
    std::unique_ptr<Browser> browser;
    BasecampSignIn signIn(servicesOf(server, memory, browser));
    const auto found = runTask(
        signIn.connect({QStringLiteral("client-1"), QStringLiteral("secret"), QStringLiteral("sam@example.com")}));
    EXPECT_TRUE(found.accounts.isEmpty());
    EXPECT_EQ(found.message, QStringLiteral("No Basecamp accounts found."));
    EXPECT_EQ(memory->writes, (QStringList{"basecamp:contact-email", "basecamp:client-secret", "basecamp:token"}));
}

// The account is not recorded when the store cannot save or config.json does not read: the file,
// whatever it is, stays as it was, and so does the reconnect notice.
TEST(BasecampSignInFlow, ChooseRefusesWithoutTouchingConfig)
{
    const QString unreadable =
        QStringLiteral("Couldn't save the Basecamp account because config.json couldn't be read.");
    const auto shape = [](const QString &file) {
        const QFileInfo info(file);
        if (info.isSymLink())
            return QByteArray("link to ") + info.symLinkTarget().toUtf8();
        return info.isDir() ? QByteArray("folder") : CorvickTest::readFile(file);
    };
    ManualClock clock(QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc()));
    struct Case
    {
        const char *name;
        std::function<void(const QString &file)> make;
        bool otherInstance;
        std::optional<QString> refusal; // none: the store's own reason
    };
    const Case cases[] = {
        {"another instance holds the folder",
         [](const QString &file) { CorvickTest::writeFile(file, R"({"custom": "kept"})"); }, true, std::nullopt},
        {"not JSON", [](const QString &file) { CorvickTest::writeFile(file, "{not json"); }, false, unreadable},
        {"a folder", [](const QString &file) { QDir().mkpath(file); }, false, unreadable},
        {"a link to nothing", [](const QString &file) { QFile::link(file + QStringLiteral(".gone"), file); }, false,
         unreadable},
        {"accounts of another shape",
         [](const QString &file) { CorvickTest::writeFile(file, R"({"workApps": {"slack": [], "basecamp": "42"}})"); },
         false, unreadable},
    };
    for (const Case &c : cases) {
        QTemporaryDir home;
        const QString file = home.filePath(QStringLiteral("config.json"));
        c.make(file);
        const QByteArray before = shape(file);
        std::optional<Store> holder;
        if (c.otherInstance)
            holder.emplace(home.path(), clock);
        Store store(home.path(), clock);
        ASSERT_EQ(store.readOnly(), c.otherInstance) << c.name;
        Cursors cursors = store.state();
        cursors.connectorReconnect = QMap<QString, QString>{{"basecamp:42", "Reconnect Basecamp"}};
        store.state() = cursors;
        try {
            (void)BasecampSignIn::choose(store, {"42", "Builders"}, QStringLiteral("client-1"));
            ADD_FAILURE() << c.name << ": recorded";
        } catch (const CorvickError &error) {
            EXPECT_EQ(error.message(), c.refusal.value_or(store.readOnlyReason().value_or(QString()))) << c.name;
        }
        EXPECT_EQ(shape(file), before) << c.name;
        EXPECT_EQ(store.state().connectorReconnect, cursors.connectorReconnect) << c.name;
    }
}

} // namespace
} // namespace OAuthLoopbackTestsFile
