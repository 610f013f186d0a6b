// The engine object, its start, timers and wake handling, and the release tick.
#include "EngineFakes.hpp"

namespace EngineObjectTestsFile {
namespace {

using namespace EngineTest;

class EngineObject : public EngineFixture
{
};

TEST_F(EngineObject, PhoneLineClientIsCachedOnTheKeyAlone)
{
    auto engine = makeEngine();
    Config config;
    config.quoApiKey = QString();
    EXPECT_EQ(engine->quoSource(config), nullptr) << "empty key";
    config.quoApiKey = QStringLiteral("key-1");
    config.quo = false;
    EXPECT_EQ(engine->quoSource(config), nullptr) << "switched off";
    config.quo = true;
    const auto first = engine->quoSource(config);
    ASSERT_NE(first, nullptr);
    config.quoWebURL = QStringLiteral("https://other.example");
    EXPECT_EQ(engine->quoSource(config), first);
    EXPECT_EQ(phoneClients, 1);
    config.quoApiKey = QStringLiteral("key-2");
    (void)engine->quoSource(config);
    config.quoApiKey = QStringLiteral("key-1");
    (void)engine->quoSource(config);
    EXPECT_EQ(phoneClients, 3);
    config.quoApiKey = QStringLiteral("   ");
    EXPECT_NE(engine->quoSource(config), nullptr) << "a key of blanks is used unchanged";
}

TEST_F(EngineObject, VaultReloadAndPostWakeBookkeeping)
{
    auto engine = makeEngine();
    engine->reloadVault();
    EXPECT_EQ(engine->vaultGeneration(), 1);

    engine->completedPostWakeCheck(2, at(5));
    engine->completedPostWakeCheck(3, at(9));
    EXPECT_EQ(engine->completedMessageChecks(), 2);
    EXPECT_EQ(engine->checkedWakeGeneration(), 3);
    EXPECT_EQ(engine->lastCompletedMessageCheck(), at(9));

    engine->chatClearNotification(QStringLiteral("L1"));
    EXPECT_EQ(notifier.removed, QStringList{"L1"});
    Engine silent(*store, nullptr, false, parts());
    silent.chatClearNotification(QStringLiteral("L1")); // no notifier: nothing to do
}

TEST_F(EngineObject, OutstandingWorkIsAwaitedToItsEnd)
{
    auto engine = makeEngine();
    CorvickTest::runTask(engine->outstandingWorkDone()); // nothing running: at once
    Gate gate;
    gate.closed = true;
    bool finished = false;
    auto work = [](Gate *gate, bool *finished) -> QCoro::Task<void> {
        co_await gate->pass();
        *finished = true;
    };
    engine->runBeside(work(&gate, &finished));
    auto failing = []() -> QCoro::Task<void> {
        if (QDateTime::currentSecsSinceEpoch() > 0)
            throw CorvickError(QStringLiteral("agent failed"));
        co_return;
    };
    engine->runBeside(failing());
    QTimer::singleShot(0, [&gate] { gate.open(); });
    CorvickTest::runTask(engine->outstandingWorkDone());
    EXPECT_TRUE(finished);
}

TEST_F(EngineObject, StartArmsTimersOnceAndRunsOneFirstCycle)
{
    auto engine = makeEngine(true);
    store->setSetupCompletedAt(std::nullopt);
    engine->start();
    EXPECT_FALSE(engine->started());
    EXPECT_EQ(engine->pollTimer(), nullptr);
    EXPECT_FALSE(store->lastCheck());

    store->setSetupCompletedAt(at(0));
    writeConfig({{"imessage", true}, {"quo", false}, {"mail", false}, {"calendar", false}, {"pollSeconds", 45}});
    QSignalSpy checked(store.get(), &Store::lastCheckChanged);
    engine->start();
    engine->start();
    ASSERT_TRUE(engine->started());
    ASSERT_NE(engine->pollTimer(), nullptr);
    EXPECT_EQ(engine->pollTimer()->interval(), 45000);
    EXPECT_TRUE(engine->pollTimer()->isActive());
    EXPECT_EQ(engine->releaseTimer()->interval(), 5000);
    EXPECT_EQ(engine->findChildren<QTimer *>().size(), 2);
    EXPECT_EQ(wake->watches, 1);
    ASSERT_TRUE(waitForCount(checked, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(messages->calls.size(), 1) << "one first cycle";
}

TEST_F(EngineObject, PollIntervalComesFromTheConfiguration)
{
    const QList<QPair<QJsonObject, int>> cases = {
        {{{"pollSeconds", 10}}, 30000},
        {{}, 120000},
        {{{"pollSeconds", 9007199254740991LL}}, 2147483000},
    };
    for (const auto &[config, interval] : cases) {
        writeConfig(config);
        Engine engine(*store, nullptr, false, parts());
        engine.start();
        ASSERT_NE(engine.pollTimer(), nullptr);
        EXPECT_EQ(engine.pollTimer()->interval(), interval);
    }
}

TEST_F(EngineObject, WakeRaisesTheGenerationAndChecksAgain)
{
    auto engine = makeEngine();
    QSignalSpy checked(store.get(), &Store::lastCheckChanged);
    engine->start();
    ASSERT_TRUE(engine->watchingWakes());
    ASSERT_TRUE(waitForCount(checked, 1)); // the first cycle
    ASSERT_TRUE(wake->callback);
    wake->callback();
    EXPECT_EQ(engine->wakeGeneration(), 1);
    ASSERT_TRUE(waitForCount(checked, 2));
    EXPECT_EQ(engine->checkedWakeGeneration(), 1) << "the wake's own cycle completed the message check";

    // Without logind the engine starts all the same and only polls.
    wake = std::make_shared<FakeWake>();
    wake->available = false;
    Engine unwatched(*store, nullptr, false, parts());
    unwatched.start();
    EXPECT_TRUE(unwatched.started());
    EXPECT_FALSE(unwatched.watchingWakes());
}

TEST_F(EngineObject, ReleaseTickHoldsOnlyDraftsAwaitingApproval)
{
    auto stepOf = [](const QString &id, StepKind kind, const QString &status) {
        Step step;
        step.id = id;
        step.kind = kind;
        step.status = status;
        step.loopID = QStringLiteral("L1");
        return step;
    };
    store->setSteps({stepOf("draft", StepKind::draft, "pending"), stepOf("refused", StepKind::draft, "pending"),
                     stepOf("failed", StepKind::draft, "failed"), stepOf("question", StepKind::question, "pending"),
                     stepOf("sent", StepKind::draft, "sent")});
    gateway->refusing = {QStringLiteral("refused")};
    auto engine = makeEngine(true);
    engine->releaseTick();
    EXPECT_EQ(gateway->held, (QStringList{"draft", "failed"}));

    gateway->held.clear();
    store->setPaused(true);
    engine->releaseTick();
    store->setPaused(false);
    store->setSetupCompletedAt(std::nullopt);
    engine->releaseTick();
    EXPECT_TRUE(gateway->held.isEmpty());
}

} // namespace
} // namespace EngineObjectTestsFile
