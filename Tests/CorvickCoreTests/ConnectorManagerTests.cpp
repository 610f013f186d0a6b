// The connector manager over a real store and data folder, with dry runs against a loopback TLS
// server; and the secret source over a SecretStore.
#include "CorvickCore/Connectors/ConnectorManager.hpp"
#include "CorvickCore/Platform/SecretStore.hpp"
#include "CorvickCore/Support/Error.hpp"

#include "TestSupport/TestSupport.hpp"
#include "TestSupport/TlsTestServer.hpp"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace ConnectorManagerTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::runTask;
using CorvickTest::SeenRequest;
using CorvickTest::TlsTestServer;

QString errorOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<no error>");
}

const QByteArray recipe = R"({"recipeFormat": 1, "capabilitySchema": 1, "vendor": "Test", "version": "1",
    "docsURL": "https://docs.example.test/", "baseURL": "https://api.example.test/{site}/", "variables": ["site"],
    "auth": {"type": "bearer", "keySlot": "test:token"}, "notes": [],
    "capabilities": {"listPlaces": {"steps": [{"id": "p", "method": "GET", "path": "places", "query": {},
      "pagination": {"style": "none", "maxPages": 1}, "items": "$.data[*]", "requestVerified": true,
      "map": {"id": {"path": "$.id", "transforms": [], "verified": true},
              "address.line1": {"path": "$.line1", "transforms": [], "verified": true}}}]}}}
)";

// The connector states as the store keeps them, in memory, with a save that can be made to fail.
class MemoryConnectorStates : public ConnectorStateStore
{
public:
    explicit MemoryConnectorStates(QString folder)
        : folder_(std::move(folder))
    {
    }
    QString home() const override { return folder_; }
    bool readOnly() const override { return isReadOnly; }
    QMap<QString, ConnectorState> &connectorStates() override { return states; }
    bool save() override
    {
        ++saves;
        return saveSucceeds;
    }
    void block(const QString &) { isReadOnly = true; }

    QMap<QString, ConnectorState> states;
    bool isReadOnly = false;
    bool saveSucceeds = true;
    int saves = 0;

private:
    QString folder_;
};

class ConnectorManagerTest : public CorvickTest::TempDirTest
{
protected:
    void SetUp() override
    {
        store = std::make_unique<MemoryConnectorStates>(path(QStringLiteral("home")));
        secretStore->values = {{"test:token", "t0k"}};
    }

    QString recipePath(const QString &name) { return path(QStringLiteral("home/connectors/") + name); }
    void write(const QString &name, const QByteArray &bytes)
    {
        ASSERT_TRUE(CorvickTest::writeFile(recipePath(name), bytes));
    }

    std::shared_ptr<ConnectorKit::Transport> transportFor(const TlsTestServer &server)
    {
        ConnectorKit::URLSessionTransport::Options options;
        options.connectTo = server.connectTo();
        options.caFile = CorvickTest::TestCertificates::shared().caFile;
        return std::make_shared<ConnectorKit::URLSessionTransport>(options);
    }

    ConnectorManager::DryRunOutcome dryRun(const TlsTestServer &server, const QString &name = QStringLiteral("acme"))
    {
        return runTask(manager().dryRun(name, transportFor(server), secrets, {{"site", "v1"}}));
    }

    ConnectorManager manager() { return ConnectorManager(*store); }

    std::unique_ptr<MemoryConnectorStates> store;
    std::shared_ptr<MemorySecretStore> secretStore = std::make_shared<MemorySecretStore>();
    std::shared_ptr<KeychainSecrets> secrets = std::make_shared<KeychainSecrets>(secretStore);
};

QByteArray places()
{
    return TlsTestServer::response(200, {}, R"({"data": [{"id": "p1", "line1": "12 Elm St"}]})");
}

TEST_F(ConnectorManagerTest, ListsRecipeFilesOnly)
{
    EXPECT_TRUE(manager().list().isEmpty());
    EXPECT_TRUE(manager().provider(nullptr, secrets).runners().isEmpty());

    write("a.json", recipe);
    write("b.JSON", recipe);
    write("c.txt", recipe);
    write("north.office.json", "not json");
    const auto rows = manager().list();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].name, QStringLiteral("a"));
    EXPECT_TRUE(rows[0].valid);
    EXPECT_EQ(rows[0].capabilities, QStringList{"listPlaces"});
    EXPECT_FALSE(rows[0].approved);
    EXPECT_EQ(rows[1].name, QStringLiteral("north.office"));
    EXPECT_FALSE(rows[1].valid);
    EXPECT_EQ(rows[1].errors.size(), 1);
    EXPECT_TRUE(rows[1].capabilities.isEmpty());
    EXPECT_FALSE(rows[1].enabled);
}

TEST_F(ConnectorManagerTest, NamesAndReadOnly)
{
    EXPECT_EQ(errorOf([&] { manager().validate(""); }), QStringLiteral("Invalid connector name"));
    // enable looks at the stored state before the name: without one it asks for an approval.
    EXPECT_EQ(errorOf([&] { manager().enable("a..b"); }), QStringLiteral("Approve a dry run of this recipe first"));
    store->states.insert("a..b", ConnectorState{"a..b", {}, QStringLiteral("x"), false, {}});
    EXPECT_EQ(errorOf([&] { manager().enable("a..b"); }), QStringLiteral("Invalid connector name"));
    store->states.clear();
    EXPECT_EQ(errorOf([&] { manager().validate(QStringLiteral("a\u0001b")); }),
              QStringLiteral("Invalid connector name"));
    TlsTestServer server([](const SeenRequest &) { return places(); });
    EXPECT_EQ(errorOf([&] { dryRun(server, "a/b"); }), QStringLiteral("Invalid connector name"));
    EXPECT_EQ(errorOf([&] { manager().disable("a/b"); }), QStringLiteral("<no error>"));
    EXPECT_TRUE(store->connectorStates().isEmpty());
    store->block(QStringLiteral("test"));
    EXPECT_EQ(errorOf([&] { dryRun(server, "a/b"); }), QStringLiteral("Data folder is read-only"));
    EXPECT_EQ(errorOf([&] { manager().disable("a"); }), QStringLiteral("Data folder is read-only"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ConnectorManagerTest, OnlyRegularFilesOfBoundedSizeAreRead)
{
    ASSERT_TRUE(QDir().mkpath(recipePath(QString())));
    ASSERT_EQ(::mkfifo(QFile::encodeName(recipePath("pipe.json")).constData(), 0600), 0);
    EXPECT_TRUE(errorOf([&] { manager().validate("pipe"); }).endsWith(QLatin1String("not a regular file")));
    // One unreadable entry fails the whole list, and with it the provider.
    EXPECT_TRUE(errorOf([&] { manager().list(); }).endsWith(QLatin1String("not a regular file")));
    ::unlink(QFile::encodeName(recipePath("pipe.json")).constData());

    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(recipePath("zero.json")).constData()), 0);
    EXPECT_TRUE(errorOf([&] { manager().validate("zero"); }).endsWith(QLatin1String("not a regular file")));
    ::unlink(QFile::encodeName(recipePath("zero.json")).constData());

    write("big.json", QByteArray(ConnectorManager::maxRecipeBytes + 1, ' '));
    EXPECT_TRUE(errorOf([&] { manager().validate("big"); }).endsWith(QLatin1String("larger than 1 MiB")));
    EXPECT_TRUE(errorOf([&] { manager().validate("missing"); }).contains(QLatin1String("No such file")));
}

TEST_F(ConnectorManagerTest, DryRunApproveEnableAndTheHashGate)
{
    TlsTestServer server([](const SeenRequest &) { return places(); });
    write("acme.json", recipe);
    const auto outcome = dryRun(server);
    EXPECT_EQ(outcome.report.lines, (QStringList{QStringLiteral("listPlaces \u2192 1 items; first: 12 Elm St"),
                                                 QStringLiteral("findPlace \u2192 1 items")}));
    EXPECT_EQ(outcome.hash, ConnectorManager::hash(recipe));
    EXPECT_EQ(outcome.hash.size(), 64);
    EXPECT_EQ(server.requests().value(0).target, QByteArray("/v1/places"));
    EXPECT_EQ(server.requests().value(0).headers.value("authorization"), QByteArray("Bearer t0k"));
    const ConnectorState stored = store->connectorStates().value("acme");
    EXPECT_EQ(stored.dryRunHash, outcome.hash);
    EXPECT_FALSE(stored.approvedHash);
    EXPECT_EQ(stored.variables, (QMap<QString, QString>{{"site", "v1"}}));

    EXPECT_EQ(errorOf([&] { manager().enable("acme"); }), QStringLiteral("Approve a dry run of this recipe first"));
    EXPECT_EQ(errorOf([&] { manager().approveDryRun("acme", QString(64, u'0')); }),
              QStringLiteral("Run and review this recipe first"));
    manager().approveDryRun("acme", outcome.hash);
    EXPECT_FALSE(store->connectorStates().value("acme").enabled);
    manager().enable("acme");
    auto rows = manager().list();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].approved);
    EXPECT_TRUE(rows[0].enabled);
    auto provider = manager().provider(transportFor(server), secrets);
    ASSERT_EQ(provider.runners().size(), 1);
    EXPECT_EQ(runTask(provider.runners()[0]->listPlaces()).items.size(), 1);
    EXPECT_EQ(server.requests().last().target, QByteArray("/v1/places")); // the stored variables

    // One byte more takes it out of service; the exact approved bytes put it back.
    write("acme.json", recipe + "\n");
    rows = manager().list();
    EXPECT_FALSE(rows[0].approved);
    EXPECT_FALSE(rows[0].enabled);
    EXPECT_TRUE(manager().provider(transportFor(server), secrets).runners().isEmpty());
    EXPECT_EQ(errorOf([&] { manager().approveDryRun("acme", outcome.hash); }),
              QStringLiteral("Run and review this recipe first"));
    write("acme.json", recipe);
    EXPECT_EQ(manager().provider(transportFor(server), secrets).runners().size(), 1);

    // Disabling keeps the approval; a new dry run revokes everything, whatever its outcome.
    manager().disable("acme");
    EXPECT_FALSE(manager().list()[0].enabled);
    manager().enable("acme");
    dryRun(server);
    const ConnectorState after = store->connectorStates().value("acme");
    EXPECT_FALSE(after.approvedHash);
    EXPECT_FALSE(after.enabled);
    EXPECT_TRUE(after.dryRunHash);
}

TEST_F(ConnectorManagerTest, AFailedDryRunRecordsNoHash)
{
    TlsTestServer server([](const SeenRequest &) { return TlsTestServer::response(500); });
    write("acme.json", recipe);
    const auto outcome = dryRun(server);
    EXPECT_FALSE(outcome.report.errors.isEmpty());
    EXPECT_FALSE(store->connectorStates().value("acme").dryRunHash);
    EXPECT_EQ(errorOf([&] { manager().approveDryRun("acme", outcome.hash); }),
              QStringLiteral("Run and review this recipe first"));

    // A missing secret is a failed call, reported as the secret source's sentence.
    secretStore->values.clear();
    EXPECT_TRUE(dryRun(server).report.errors.value(0).endsWith(QLatin1String("Connector secret unavailable")));
}

TEST_F(ConnectorManagerTest, FailedSavesAreReportedAndTheChangeStaysInMemory)
{
    TlsTestServer server([](const SeenRequest &) { return places(); });
    write("acme.json", recipe);
    store->saveSucceeds = false;
    EXPECT_EQ(errorOf([&] { dryRun(server); }), QStringLiteral("Couldn't save dry run"));
    const QString digest = ConnectorManager::hash(recipe);
    EXPECT_EQ(store->states.value("acme").dryRunHash, digest);
    EXPECT_EQ(errorOf([&] { manager().approveDryRun("acme", digest); }), QStringLiteral("Couldn't save approval"));
    EXPECT_EQ(errorOf([&] { manager().enable("acme"); }), QStringLiteral("Couldn't enable connector"));
    EXPECT_EQ(errorOf([&] { manager().disable("acme"); }), QStringLiteral("Couldn't disable connector"));
    EXPECT_EQ(store->saves, 4);
    store->isReadOnly = true;
    EXPECT_EQ(errorOf([&] { manager().approveDryRun("acme", digest); }),
              QStringLiteral("Run and review this recipe first"));
    EXPECT_EQ(errorOf([&] { manager().enable("acme"); }), QStringLiteral("Approve a dry run of this recipe first"));
}

TEST_F(ConnectorManagerTest, ProviderIsAllOrNothing)
{
    TlsTestServer server([](const SeenRequest &) { return places(); });
    for (const char *name : {"a", "b"}) {
        write(QString::fromLatin1(name) + ".json", recipe);
        const auto outcome = dryRun(server, name);
        manager().approveDryRun(name, outcome.hash);
        manager().enable(name);
    }
    EXPECT_EQ(manager().provider(transportFor(server), secrets).runners().size(), 2);
    // A connector in service whose runner cannot be built fails the provider as a whole.
    store->connectorStates()["b"].variables = {{"site", "not.valid"}};
    EXPECT_EQ(errorOf([&] { manager().provider(transportFor(server), secrets); }),
              QStringLiteral("Invalid account variable"));
    // An edited file is simply out of service; the other one runs alone.
    write("b.json", "{");
    EXPECT_EQ(manager().provider(transportFor(server), secrets).runners().size(), 1);
    // A folder named like a recipe fails the listing, and so the provider.
    ASSERT_TRUE(QDir().mkpath(recipePath("c.json")));
    EXPECT_TRUE(errorOf([&] {
                    manager().provider(transportFor(server), secrets);
                }).endsWith(QLatin1String("not a regular file")));
}

TEST(KeychainSecrets, EveryFailureIsTheSameSentence)
{
    class Broken : public SecretStore
    {
    public:
        QCoro::Task<std::optional<QString>> read(QString) override
        {
            throw CorvickError(QStringLiteral("locked"));
            co_return std::nullopt;
        }
        QCoro::Task<void> write(QString, QString) override { co_return; }
        QCoro::Task<void> remove(QString) override { co_return; }
    };
    auto memory = std::make_shared<MemorySecretStore>();
    memory->values = {{"slot", "s3cret"}, {"empty", ""}};
    KeychainSecrets secrets(memory);
    EXPECT_EQ(runTask(secrets.secret("slot")), QStringLiteral("s3cret"));
    EXPECT_EQ(runTask(secrets.secret("empty")), QString());
    EXPECT_EQ(errorOf([&] { runTask(secrets.secret("missing")); }), QStringLiteral("Connector secret unavailable"));
    KeychainSecrets broken(std::make_shared<Broken>());
    EXPECT_EQ(errorOf([&] { runTask(broken.secret("slot")); }), QStringLiteral("Connector secret unavailable"));
}

} // namespace
} // namespace ConnectorManagerTestsFile
