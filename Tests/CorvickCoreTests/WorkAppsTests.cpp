// Work-app configuration, credentials, the registry of readers and the setup rows.
#include "SlackTestSupport.hpp"

#include "CorvickCore/SourceConnector/WorkAppRowModel.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/WorkApps/WorkAppRegistry.hpp"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace WorkAppsTestsFile {
namespace {

using namespace Corvick;
using namespace SlackTest;
using CorvickTest::runTask;

WorkApps twoWorkspaces()
{
    return WorkApps{{{"T1", "Crew", "U1", "Sam"}, {"T2", "Side", "U9", "Sam"}}, {{"42", "Builders"}}, std::nullopt};
}

TEST(WorkApps, ConfigurationValue)
{
    const WorkApps empty = WorkApps::fromJson(QJsonDocument::fromJson(R"({"slack":[],"basecamp":[]})").object());
    EXPECT_EQ(empty, WorkApps{});
    EXPECT_EQ(Json::compact(empty.toJson()), QByteArray(R"({"basecamp":[],"slack":[]})"));
    const WorkApps nullID =
        WorkApps::fromJson(QJsonDocument::fromJson(R"({"slack":[],"basecamp":[],"basecampClientID":null})").object());
    EXPECT_EQ(nullID.basecampClientID, std::nullopt);
    EXPECT_THROW((void)WorkApps::fromJson(QJsonDocument::fromJson(R"({"slack":[]})").object()), Json::JsonError);

    WorkApps changed = twoWorkspaces();
    EXPECT_EQ(changed, twoWorkspaces());
    changed.slack[1].userName = QStringLiteral("Samuel");
    EXPECT_NE(changed, twoWorkspaces());
    changed = twoWorkspaces();
    changed.basecampClientID = QStringLiteral("abc");
    EXPECT_NE(changed, twoWorkspaces());
}

TEST(WorkApps, Secrets)
{
    auto memory = std::make_shared<MemorySecretStore>();
    WorkAppSecrets secrets(memory);
    runTask(secrets.set(QStringLiteral("xoxp-1"), QStringLiteral("slack:T1")));
    EXPECT_EQ(runTask(secrets.secret(QStringLiteral("slack:T1"))), QStringLiteral("xoxp-1"));
    runTask(secrets.set(QStringLiteral("xoxp-2"), QStringLiteral("slack:T1")));
    EXPECT_EQ(runTask(secrets.secret(QStringLiteral("slack:T1"))), QStringLiteral("xoxp-2"));
    runTask(secrets.remove(QStringLiteral("slack:T1")));
    runTask(secrets.remove(QStringLiteral("slack:T1"))); // already gone: still a success
    EXPECT_EQ(errorText([&] { runTask(secrets.secret(QStringLiteral("slack:T1"))); }),
              QStringLiteral("Connector secret unavailable"));

    class Refusing : public SecretStore
    {
    public:
        QCoro::Task<std::optional<QString>> read(QString) override
        {
            throw CorvickError(QStringLiteral("locked"));
            co_return std::nullopt;
        }
        QCoro::Task<void> write(QString, QString) override
        {
            throw CorvickError(QStringLiteral("locked"));
            co_return;
        }
        QCoro::Task<void> remove(QString) override
        {
            throw CorvickError(QStringLiteral("locked"));
            co_return;
        }
    };
    WorkAppSecrets refusing(std::make_shared<Refusing>());
    EXPECT_EQ(errorText([&] { runTask(refusing.secret(QStringLiteral("k"))); }),
              QStringLiteral("Connector secret unavailable"));
    EXPECT_EQ(errorText([&] { runTask(refusing.set(QStringLiteral("s3cret"), QStringLiteral("k"))); }),
              QStringLiteral("Couldn't save app credentials."));
    EXPECT_EQ(errorText([&] { runTask(refusing.remove(QStringLiteral("k"))); }),
              QStringLiteral("Couldn't remove app credentials."));
}

TEST(WorkApps, RegistryBuildsOneReaderPerWorkspaceAndAccount)
{
    ManualClock clock(now);
    FakeSlack server;
    auto secrets = std::make_shared<WorkAppSecrets>(std::make_shared<MemorySecretStore>());
    Config config;
    EXPECT_TRUE(WorkAppRegistry::connectors(config, secrets, server.transport(), clock).isEmpty());
    config.workApps = twoWorkspaces();
    config.workApps->basecamp.append(BasecampAccount{QStringLiteral("43"), QStringLiteral("Side jobs")});
    config.lookbackHours = 48;
    auto readers = WorkAppRegistry::connectors(config, secrets, server.transport(), clock);
    ASSERT_EQ(readers.size(), 4);
    EXPECT_EQ(readers[0]->id(), QStringLiteral("slack:T1"));
    EXPECT_EQ(readers[1]->id(), QStringLiteral("slack:T2"));
    EXPECT_EQ(readers[2]->id(), QStringLiteral("basecamp:42"));
    EXPECT_EQ(readers[3]->id(), QStringLiteral("basecamp:43"));
    for (qsizetype i = 0; i < 2; ++i) {
        const auto *slack = dynamic_cast<const SlackConnector *>(readers[i].get());
        ASSERT_NE(slack, nullptr);
        EXPECT_EQ(slack->since(), now.addSecs(-48 * 3600));
        EXPECT_EQ(slack->lookbackHours(), 48.0);
        EXPECT_EQ(slack->status(), ConnectorStatus::ready);
    }
    for (qsizetype i = 2; i < 4; ++i) {
        const auto *basecamp = dynamic_cast<const BasecampConnector *>(readers[i].get());
        ASSERT_NE(basecamp, nullptr);
        EXPECT_EQ(basecamp->since(), now.addSecs(-48 * 3600));
        EXPECT_EQ(basecamp->lookbackHours(), 48.0);
        EXPECT_EQ(basecamp->clientID(), QString()) << "no client id configured reads as empty";
        EXPECT_EQ(basecamp->displayName(), QStringLiteral("Basecamp"));
        EXPECT_EQ(basecamp->source(), Source::basecamp);
        EXPECT_EQ(basecamp->status(), ConnectorStatus::ready);
        EXPECT_EQ(basecamp->collectionNote(), std::nullopt);
    }
    config.workApps->basecampClientID = QStringLiteral("client-1");
    readers = WorkAppRegistry::connectors(config, secrets, server.transport(), clock);
    EXPECT_EQ(dynamic_cast<const BasecampConnector *>(readers[2].get())->clientID(), QStringLiteral("client-1"));
    EXPECT_EQ(server.count(), 0) << "building readers touches neither the network nor the secrets";
}

TEST(WorkApps, SetupRows)
{
    Config config;
    config.workApps = WorkApps{{{"T1", "Crew", "U1", "Sam"}, {"T2", "Side", "U9", "Sam"}}, {}, std::nullopt};
    Cursors state;
    const WorkAppRowModel slack(Source::slack, config, state);
    EXPECT_EQ(slack.accounts, (QStringList{"Crew", "Side"}));
    EXPECT_EQ(slack.status(), QStringLiteral("Ready"));
    EXPECT_EQ(slack.steps(), (QStringList{"Create the app from the page that opens.", "Install it to your workspace.",
                                          "Paste the User OAuth Token here."}));

    state.connectorReconnect = QMap<QString, QString>{{"slack:T2", "Reconnect Slack"}};
    EXPECT_EQ(WorkAppRowModel(Source::slack, config, state).status(), QStringLiteral("Needs reconnect"));
    const WorkAppRowModel basecamp(Source::basecamp, config, state);
    EXPECT_TRUE(basecamp.accounts.isEmpty());
    EXPECT_FALSE(basecamp.needsReconnect);
    EXPECT_EQ(basecamp.status(), QStringLiteral("Not set up"));
    EXPECT_EQ(basecamp.steps().size(), 3);
    EXPECT_EQ(basecamp.steps().first(), QStringLiteral("Register Corvick with the redirect URL."));
    EXPECT_EQ(WorkAppRowModel(Source::slack, Config{}, Cursors{}).status(), QStringLiteral("Not set up"));
}

} // namespace
} // namespace WorkAppsTestsFile
