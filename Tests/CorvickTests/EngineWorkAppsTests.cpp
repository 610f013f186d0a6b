// The cycle's work-app step: the readers' cache, cursors, failure lines, reconnect notices,
// freshness and collection notes through recording readers; then real Slack and Basecamp readers
// built by the program's wiring, against the loopback TLS server.
#include "EngineFakes.hpp"

#include "Corvick/Engine/EngineWiring.hpp"
#include "CorvickCore/SourceConnector/SourceConnector.hpp"

#include "CorvickCoreTests/BasecampTestSupport.hpp"

namespace EngineWorkAppsTestsFile {
namespace {

using namespace EngineTest;

class FakeConnector : public SourceConnector
{
public:
    FakeConnector(QString id, Source source)
        : m_id(std::move(id))
        , m_source(source)
    {
    }

    ConnectorStatus statusValue = ConnectorStatus::ready;
    std::optional<QString> note;
    // The pass's answer; may throw.
    std::function<Collection()> answer = [] { return Collection{}; };
    QList<std::optional<QString>> cursors;
    QSet<QString> known;

    QString id() const override { return m_id; }
    QString displayName() const override
    {
        return m_source == Source::slack ? QStringLiteral("Slack") : QStringLiteral("Basecamp");
    }
    Source source() const override { return m_source; }
    ConnectorStatus status() const override { return statusValue; }
    std::optional<QString> collectionNote() const override { return note; }
    void setKnownConversations(QSet<QString> conversationIDs) override { known = std::move(conversationIDs); }
    QCoro::Task<Collection> collect(std::optional<QString> cursor) override
    {
        cursors.append(cursor);
        co_return answer();
    }

private:
    QString m_id;
    Source m_source;
};

using Connectors = QList<std::shared_ptr<SourceConnector>>;

class EngineWorkApps : public EngineFixture
{
public:
    const QJsonObject slackApps{
        {"slack", QJsonArray{QJsonObject{{"id", "T1"}, {"name", "Crew"}, {"userID", "UME"}, {"userName", "Sam"}}}},
        {"basecamp", QJsonArray()}};

    std::unique_ptr<Engine> engineWith(WorkAppConnectors workApps)
    {
        EngineParts p = parts();
        p.workApps = std::move(workApps);
        return std::make_unique<Engine>(*store, &notifier, false, std::move(p));
    }
    std::unique_ptr<Engine> engineOver(const Connectors &connectors)
    {
        auto engine = engineWith({});
        engine->parts().sourceConnectors = connectors;
        return engine;
    }
    void writeWorkApps(const QJsonValue &workApps)
    {
        QJsonObject config{{"imessage", false}, {"quo", false}, {"mail", false}, {"calendar", false}};
        if (!workApps.isUndefined())
            config.insert("workApps", workApps);
        writeConfig(config);
    }
    bool postedFirstRunNotice() const
    {
        return std::any_of(notifier.added.cbegin(), notifier.added.cend(),
                           [](const NotificationRequest &r) { return r.identifier == u"corvick-first-run"; });
    }
};

Collection collection(QList<ThreadCtx> threads, std::optional<QString> cursor)
{
    return Collection{std::move(threads), std::move(cursor)};
}

TEST_F(EngineWorkApps, FailureTable)
{
    struct Case
    {
        const char *name;
        std::function<void()> raise;
        ConnectorStatus status;
        std::optional<QString> text; // none: the read leaves no trace
    };
    const QList<Case> cases{
        {"reconnect", [] { throw SourceConnectorError::reconnect(QStringLiteral("Slack")); },
         ConnectorStatus::needsReconnect, QStringLiteral("Reconnect Slack")},
        {"rate limited", [] { throw SourceConnectorError::rateLimited(at(2000)); }, ConnectorStatus::ready,
         QStringLiteral("Rate limit reached. Corvick will try again later.")},
        {"invalid response", [] { throw SourceConnectorError::invalidResponse(); }, ConnectorStatus::ready,
         QStringLiteral("Couldn't read the app's response.")},
        {"forbidden", [] { throw SourceConnectorError::forbidden(); }, ConnectorStatus::notSetUp,
         QStringLiteral("API method not allowed.")},
        {"inaccessible", [] { throw SourceConnectorError::inaccessible(); }, ConnectorStatus::ready,
         QStringLiteral("This activity is no longer accessible.")},
        {"other error", [] { throw CorvickError(QStringLiteral("socket closed")); }, ConnectorStatus::ready,
         QStringLiteral("Couldn't check Slack.")},
        {"deferred", [] { throw SourceConnectorError::deferred(); }, ConnectorStatus::needsReconnect, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useFreshHome(QString::fromUtf8(c.name));
        store->state().initialized = true;
        store->state().connectorCursors = QMap<QString, QString>{{"slack:T1", "old1"}, {"slack:T2", "old2"}};
        auto failing = std::make_shared<FakeConnector>(QStringLiteral("slack:T1"), Source::slack);
        failing->statusValue = c.status;
        failing->answer = [raise = c.raise] {
            raise();
            return Collection{};
        };
        auto working = std::make_shared<FakeConnector>(QStringLiteral("slack:T2"), Source::slack);
        working->answer = [] {
            return collection({thread(QStringLiteral("slack:T2:D9"), QStringLiteral("U9"))}, "new2");
        };
        auto engine = engineOver({failing, working});
        runCycle(*engine);

        EXPECT_EQ(failing->cursors, QList<std::optional<QString>>{QStringLiteral("old1")});
        EXPECT_EQ(working->cursors, QList<std::optional<QString>>{QStringLiteral("old2")});
        EXPECT_EQ(triage->runs.value(0), QStringList{"slack:T2:D9"}) << "the failure stops nothing";
        EXPECT_EQ(store->state().connectorCursors,
                  (QMap<QString, QString>{{"slack:T1", "old1"}, {"slack:T2", "new2"}}));
        EXPECT_EQ(store->lastError(), c.text ? std::optional(QStringLiteral("Slack: ") + *c.text) : std::nullopt);
        const auto record = freshness(QStringLiteral("slack"));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->lastError, c.text) << "the record keeps the text alone";
        EXPECT_FALSE(freshness(QStringLiteral("basecamp")));
        const bool reconnect = c.text && c.status == ConnectorStatus::needsReconnect;
        EXPECT_EQ(store->state().connectorReconnect,
                  reconnect ? std::optional(QMap<QString, QString>{{"slack:T1", *c.text}}) : std::nullopt);
        EXPECT_FALSE(postedFirstRunNotice());
    }
}

TEST_F(EngineWorkApps, ReconnectNoticeSurvivesAnIncompleteCycleAndASuccessRemovesIt)
{
    store->state().initialized = true;
    auto basecamp = std::make_shared<FakeConnector>(QStringLiteral("basecamp:99"), Source::basecamp);
    basecamp->statusValue = ConnectorStatus::needsReconnect;
    basecamp->answer = [] {
        throw SourceConnectorError::reconnect(QStringLiteral("Basecamp"));
        return Collection{};
    };
    auto slack = std::make_shared<FakeConnector>(QStringLiteral("slack:T1"), Source::slack);
    slack->answer = [] { return collection({thread(QStringLiteral("slack:T1:D1"), QStringLiteral("U2"))}, "s1"); };
    triage->error = QStringLiteral("claude exited 1: ");
    auto engine = engineOver({basecamp, slack});
    runCycle(*engine);
    EXPECT_EQ(store->state().connectorReconnect, (QMap<QString, QString>{{"basecamp:99", "Reconnect Basecamp"}}))
        << "written at once, not with the cursors";
    EXPECT_FALSE(store->state().connectorCursors) << "an incomplete cycle writes no cursor back";
    const auto written = store->state().connectorReconnect;
    engine.reset();
    openStore();
    EXPECT_EQ(store->state().connectorReconnect, written) << "and saved";
    engine = engineOver({basecamp, slack});

    triage->error.reset();
    basecamp->statusValue = ConnectorStatus::ready;
    basecamp->answer = [] { return collection({}, "b1"); };
    runCycle(*engine);
    EXPECT_EQ(store->state().connectorReconnect, (QMap<QString, QString>()));
    EXPECT_EQ(store->state().connectorCursors, (QMap<QString, QString>{{"basecamp:99", "b1"}, {"slack:T1", "s1"}}));
    EXPECT_EQ(freshness(QStringLiteral("basecamp"))->lastError, std::nullopt);
}

TEST_F(EngineWorkApps, FirstReadsAndReadersWithoutACursor)
{
    store->state().initialized = true;
    store->editAllLoops([](QList<Loop> &loops) { loops.append(job(QStringLiteral("L-open"), {"other:1"})); });
    auto reader = std::make_shared<FakeConnector>(QStringLiteral("basecamp:99"), Source::basecamp);
    reader->answer = [] {
        throw SourceConnectorError::rateLimited(at(5000));
        return Collection{};
    };
    auto engine = engineOver({reader});
    runCycle(*engine);
    EXPECT_FALSE(postedFirstRunNotice()) << "a first read that fails is no first run";

    reader->answer = [] { return collection({}, std::nullopt); };
    runCycle(*engine);
    EXPECT_TRUE(postedFirstRunNotice());
    EXPECT_EQ(store->state().connectorCursors, (QMap<QString, QString>())) << "no cursor, no entry";
    EXPECT_EQ(store->state().readOnce, QStringList{"basecamp:99"});

    notifier.added.clear();
    runCycle(*engine);
    EXPECT_FALSE(postedFirstRunNotice()) << "a reader that keeps no cursor is read for the first time once";

    // A reader that had a cursor and hands back none loses its entry.
    store->state().connectorCursors = QMap<QString, QString>{{"basecamp:99", "b1"}};
    runCycle(*engine);
    EXPECT_EQ(reader->cursors.last(), QStringLiteral("b1"));
    EXPECT_EQ(store->state().connectorCursors, (QMap<QString, QString>()));
}

TEST_F(EngineWorkApps, ReadersRebuiltOnlyWhenTheWorkAppsChange)
{
    store->state().initialized = true;
    QList<Config> builds;
    auto engine = engineWith([&builds](const Config &config) {
        builds.append(config);
        Connectors list;
        if (config.workApps) {
            for (const SlackWorkspace &workspace : config.workApps->slack)
                list.append(std::make_shared<FakeConnector>(QStringLiteral("slack:") + workspace.id, Source::slack));
        }
        return list;
    });
    runCycle(*engine);
    EXPECT_TRUE(builds.isEmpty()) << "nothing configured, nothing cached: nothing to build";
    EXPECT_FALSE(freshness(QStringLiteral("slack")));

    writeWorkApps(slackApps);
    runCycle(*engine);
    runCycle(*engine);
    ASSERT_EQ(builds.size(), 1);
    ASSERT_TRUE(freshness(QStringLiteral("slack")));
    EXPECT_EQ(store->state().connectorCursors, (QMap<QString, QString>()));

    QJsonObject changed = slackApps;
    changed.insert("basecampClientID", "client-2");
    writeWorkApps(changed);
    runCycle(*engine);
    EXPECT_EQ(builds.size(), 2) << "a change in any field rebuilds every reader";

    // An injected list is read instead, while the cache still follows the configuration.
    auto injected = std::make_shared<FakeConnector>(QStringLiteral("slack:X"), Source::slack);
    injected->answer = [] { return collection({}, "x1"); };
    engine->parts().sourceConnectors = Connectors{injected};
    writeWorkApps(slackApps);
    runCycle(*engine);
    EXPECT_EQ(builds.size(), 3);
    EXPECT_EQ(injected->cursors.size(), 1);
    engine->parts().sourceConnectors.reset();

    store->state().connectorReconnect = QMap<QString, QString>{{"slack:T1", "Reconnect Slack"}};
    const auto before = freshness(QStringLiteral("slack"));
    clock.advanceSeconds(60);
    writeWorkApps(QJsonValue::Undefined);
    runCycle(*engine);
    EXPECT_EQ(builds.size(), 4) << "removing the work apps rebuilds to no readers";
    EXPECT_EQ(store->state().connectorCursors, (QMap<QString, QString>{{"slack:X", "x1"}}))
        << "old cursors stay in the store";
    EXPECT_EQ(store->state().connectorReconnect, (QMap<QString, QString>{{"slack:T1", "Reconnect Slack"}}));
    EXPECT_EQ(freshness(QStringLiteral("slack"))->lastSuccessAt, before->lastSuccessAt) << "no reader, no record";
}

TEST_F(EngineWorkApps, KnownConversationsNotesAndTwoFailuresOfOneSource)
{
    store->state().initialized = true;
    Loop done = job(QStringLiteral("L-done"), {"basecamp:99:5:10"}, Source::basecamp);
    done.status = Loop::Status::done;
    store->editAllLoops([&](QList<Loop> &loops) {
        loops.append(job(QStringLiteral("L-open"), {"slack:T1:D1", "imsg:+1555"}));
        loops.append(done);
    });
    auto first = std::make_shared<FakeConnector>(QStringLiteral("basecamp:1"), Source::basecamp);
    auto second = std::make_shared<FakeConnector>(QStringLiteral("basecamp:2"), Source::basecamp);
    second->note = QStringLiteral("Catching up on Basecamp");
    // The first reader's pass adds a job; the second reader is told about it.
    first->answer = [this] {
        store->editAllLoops([](QList<Loop> &loops) { loops.append(job(QStringLiteral("L-new"), {"basecamp:1:7:8"})); });
        return collection({}, "c1");
    };
    auto engine = engineOver({first, second});
    runCycle(*engine);
    EXPECT_EQ(first->known, (QSet<QString>{"slack:T1:D1", "imsg:+1555", "basecamp:99:5:10"})) << "done jobs count";
    EXPECT_TRUE(second->known.contains(QStringLiteral("basecamp:1:7:8"))) << "the set is built anew per reader";
    EXPECT_EQ(freshness(QStringLiteral("basecamp"))->collectionNote, QStringLiteral("Catching up on Basecamp"));

    second->note.reset();
    first->answer = [] {
        throw SourceConnectorError::forbidden();
        return Collection{};
    };
    second->answer = [] {
        throw SourceConnectorError::invalidResponse();
        return Collection{};
    };
    runCycle(*engine);
    EXPECT_EQ(freshness(QStringLiteral("basecamp"))->collectionNote, std::nullopt) << "no note clears it";
    EXPECT_EQ(store->lastError(),
              QStringLiteral("Basecamp: API method not allowed.\nBasecamp: Couldn't read the app's response."));
    EXPECT_EQ(freshness(QStringLiteral("basecamp"))->lastError, QStringLiteral("Couldn't read the app's response."))
        << "the later failure of the source";
}

// The program's own wiring: readers built by the registry from the configuration, tokens from the
// secret store, requests to the loopback server.
TEST_F(EngineWorkApps, SlackThreadCollectedInACycle)
{
    SlackTest::FakeSlack slack;
    slack.on(QStringLiteral("auth.test"), R"({"ok":true,"team_id":"T1","user_id":"UME"})");
    slack.on(QStringLiteral("users.conversations"),
             R"({"ok":true,"channels":[{"id":"D1","is_im":true,"user":"U2"}],"response_metadata":{"next_cursor":""}})");
    const QByteArray sent = QByteArray::number(at(900).toSecsSinceEpoch()) + ".000200";
    slack.on(QStringLiteral("conversations.history"),
             R"({"ok":true,"messages":[{"type":"message","user":"U2","text":"Can you send the quote?","ts":")" + sent +
                 R"("}],"response_metadata":{"next_cursor":""}})",
             {{"channel", "D1"}});
    slack.on(QStringLiteral("users.info"),
             R"({"ok":true,"user":{"id":"U2","real_name":"Bo Chen","profile":{"real_name":"Bo Chen"}}})",
             {{"user", "U2"}});
    auto secrets = std::make_shared<MemorySecretStore>();
    secrets->values.insert(QStringLiteral("slack:T1"), SlackTest::token);
    const ConnectorKit::URLSessionTransport::Options options = slack.options();
    WorkAppRegistry::Hosts hosts;
    hosts.slackAPI = SlackTest::base;

    writeWorkApps(slackApps);
    auto engine = engineWith(workAppConnectors(secrets, options, hosts, clock));
    runCycle(*engine);
    EXPECT_FALSE(store->lastError()) << store->lastError().value_or(QString()).toStdString();
    ASSERT_EQ(triage->runs.size(), 1);
    EXPECT_EQ(triage->runs[0], QStringList{"slack:T1:D1"});
    ASSERT_TRUE(store->state().connectorCursors);
    EXPECT_FALSE(store->state().connectorCursors->value(QStringLiteral("slack:T1")).isEmpty());
    EXPECT_EQ(freshness(QStringLiteral("slack"))->lastSuccessAt, clock.now());

    // The token stops working: the line names the app, and the notice waits for a reconnect.
    slack.on(QStringLiteral("auth.test"), R"({"ok":false,"error":"invalid_auth"})");
    slack.onRaw(QStringLiteral("auth.test"), CorvickTest::TlsTestServer::response(401, {}, "{}"));
    const QString cursor = store->state().connectorCursors->value(QStringLiteral("slack:T1"));
    runCycle(*engine);
    EXPECT_EQ(store->lastError(), QStringLiteral("Slack: Reconnect Slack"));
    EXPECT_EQ(store->state().connectorReconnect, (QMap<QString, QString>{{"slack:T1", "Reconnect Slack"}}));
    EXPECT_EQ(store->state().connectorCursors->value(QStringLiteral("slack:T1")), cursor);
}

TEST_F(EngineWorkApps, BasecampAccountReadInACycle)
{
    BasecampTest::FakeBasecamp server;
    server.quiet();
    auto secrets = std::make_shared<MemorySecretStore>();
    const QString token = QString::fromUtf8(
        BasecampToken{BasecampTest::accessToken, QStringLiteral("RT-1"), clock.now().addSecs(86400)}.encode());
    secrets->values.insert(QStringLiteral("basecamp:token"), token);
    secrets->values.insert(QStringLiteral("basecamp:client-secret"), QStringLiteral("client-secret"));
    secrets->values.insert(QStringLiteral("basecamp:contact-email"), BasecampTest::contact);
    WorkAppRegistry::Hosts hosts;
    hosts.basecampAPI = BasecampTest::apiBase;
    hosts.basecampOAuth = BasecampTest::oauthBase;
    hosts.tokenTransport = server.options();

    writeWorkApps(QJsonObject{{"slack", QJsonArray()},
                              {"basecamp", QJsonArray{QJsonObject{{"id", "99"}, {"name", "Builders"}}}},
                              {"basecampClientID", "client-1"}});
    store->state().initialized = true;
    auto engine = engineWith(workAppConnectors(secrets, server.options(), hosts, clock));
    runCycle(*engine);
    EXPECT_FALSE(store->lastError()) << store->lastError().value_or(QString()).toStdString();
    EXPECT_EQ(server.calls().value(0), QStringLiteral("my/profile.json"));
    for (const BasecampTest::Seen &seen : server.requests())
        EXPECT_EQ(seen.headers.value("authorization"), QByteArray("Bearer AT-1"));
    ASSERT_TRUE(store->state().connectorCursors);
    EXPECT_TRUE(store->state().connectorCursors->contains(QStringLiteral("basecamp:99")));
    EXPECT_EQ(freshness(QStringLiteral("basecamp"))->lastError, std::nullopt);

    server.onRaw(QStringLiteral("my/profile.json"), CorvickTest::TlsTestServer::response(401, {}, "{}"));
    runCycle(*engine);
    EXPECT_EQ(store->lastError(), QStringLiteral("Basecamp: Reconnect Basecamp"));
    EXPECT_EQ(store->state().connectorReconnect, (QMap<QString, QString>{{"basecamp:99", "Reconnect Basecamp"}}));
    EXPECT_EQ(freshness(QStringLiteral("basecamp"))->lastError, QStringLiteral("Reconnect Basecamp"));
}

} // namespace
} // namespace EngineWorkAppsTestsFile
