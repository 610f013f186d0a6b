// The check cycle's frame: guards, no overlap, the closing bookkeeping, and the table of faults
// with the trace each one leaves.
#include "EngineFakes.hpp"

namespace EngineCycleTestsFile {
namespace {

using namespace EngineTest;

class EngineCycle : public EngineFixture
{
};

TEST_F(EngineCycle, GuardsLeaveTheStoreAsItWas)
{
    // The application's engine before setup: not even the last error changes.
    store->setSetupCompletedAt(std::nullopt);
    store->setLastError(QStringLiteral("earlier"));
    runCycle(*makeEngine(true));
    EXPECT_EQ(store->lastError(), QStringLiteral("earlier"));
    EXPECT_FALSE(store->lastCheck());

    // Paused, then demo data.
    store->setSetupCompletedAt(at(0));
    store->setPaused(true);
    runCycle(*makeEngine(false));
    store->setPaused(false);
    CorvickTest::writeFile(file(QStringLiteral("demo-seed.json")), R"({"kind":"corvick-synthetic-preview-v1"})");
    openStore();
    runCycle(*makeEngine(false));
    EXPECT_FALSE(store->lastCheck());
    EXPECT_EQ(triage->advanced, 0);
}

TEST_F(EngineCycle, CommandEngineOnAReadOnlyStoreOnlyReportsTheReason)
{
    store->block(QStringLiteral("Another Corvick is running."));
    store->setLastError(std::nullopt);
    QSignalSpy checking(store.get(), &Store::checkingChanged);
    runCycle(*makeEngine(false));
    EXPECT_EQ(store->lastError(), QStringLiteral("Another Corvick is running."));
    EXPECT_EQ(checking.count(), 0);
    EXPECT_TRUE(logText().isEmpty());
}

TEST_F(EngineCycle, QuietCycleClosesCleanly)
{
    store->setLastError(QStringLiteral("old"));
    auto engine = makeEngine();
    runCycle(*engine);
    EXPECT_EQ(store->lastCheck(), clock.now());
    EXPECT_FALSE(store->lastError());
    EXPECT_FALSE(logText().contains(u"errors: "));
    EXPECT_FALSE(engine->running());
    EXPECT_FALSE(store->checking());
    EXPECT_TRUE(store->state().initialized);
    EXPECT_EQ(triage->advanced, 1);
    EXPECT_EQ(gateway->routineMatches, 1);
    // Saved: a store opened afresh sees the written-back cursors.
    openStore();
    EXPECT_TRUE(store->state().initialized);
}

TEST_F(EngineCycle, SecondCallWhileSuspendedReturnsAtOnce)
{
    writeConfig({{"quo", true}, {"quoApiKey", "k"}, {"imessage", false}, {"mail", false}, {"calendar", false}});
    Gate gate;
    gate.closed = true;
    phone->gate = &gate;
    auto engine = makeEngine();
    QSignalSpy checked(store.get(), &Store::lastCheckChanged);
    auto first = engine->cycle();
    EXPECT_TRUE(engine->running());
    runCycle(*engine); // returns at once, at the running guard
    EXPECT_EQ(phone->calls.size(), 1);
    gate.open();
    CorvickTest::runTask(std::move(first));
    EXPECT_EQ(checked.count(), 1);
    EXPECT_FALSE(engine->running());
}

TEST_F(EngineCycle, ErrorsJoinIntoTheLastErrorAndOneLogLine)
{
    CorvickTest::writeFile(file(QStringLiteral("projects.json")), "{");
    writeConfig({{"mail", true}, {"imessage", false}, {"quo", false}, {"calendar", false}});
    mail->error = QStringLiteral("No Mail data on this computer (~/Library/Mail)");
    runCycle(*makeEngine());
    const std::optional<QString> projectsError = freshness(QStringLiteral("projects"))->lastError;
    ASSERT_TRUE(projectsError);
    EXPECT_EQ(store->lastError(), *projectsError + "\nMail: No Mail data on this computer (~/Library/Mail)");
    EXPECT_TRUE(
        logText().contains("errors: " + *projectsError + " | Mail: No Mail data on this computer (~/Library/Mail)"));
}

// One collected Messages thread with a new row cursor, and a fault injected at one place. Every
// row: the cycle ends with `running` and `checking` false and leaves its documented trace.
TEST_F(EngineCycle, FaultTable)
{
    struct Fault
    {
        const char *name;
        std::function<void(EngineCycle &)> inject;
        // The last error the cycle leaves, whether it closed, and whether the saved Messages
        // cursor moved.
        std::optional<QString> lastError;
        bool closed;
        bool cursorsMoved;
    };
    const QList<Fault> faults = {
        {"messages reader throws", [](EngineCycle &t) { t.messages->error = QStringLiteral("disk I/O error"); },
         QStringLiteral("iMessage: disk I/O error"), true, false},
        {"phone line throws",
         [](EngineCycle &t) {
             t.writeConfig(
                 {{"imessage", true}, {"quo", true}, {"quoApiKey", "k"}, {"mail", false}, {"calendar", false}});
             t.phone->error = QStringLiteral("Quo /messages returned HTTP 500");
         },
         QStringLiteral("Quo: Quo /messages returned HTTP 500"), true, true},
        {"mail reader throws",
         [](EngineCycle &t) {
             t.writeConfig({{"imessage", true}, {"quo", false}, {"mail", true}, {"calendar", false}});
             t.mail->error = QStringLiteral("/x/Envelope Index: authorization denied");
         },
         QStringLiteral("Mail: grant Full Disk Access to Corvick"), true, true},
        {"recipe connectors fail",
         [](EngineCycle &t) { t.context->recipeError = QStringLiteral("connectors folder unreadable"); },
         QStringLiteral("Connectors: connectors folder unreadable"), true, true},
        {"vault does not open",
         [](EngineCycle &t) {
             CorvickTest::writeFile(t.file(QStringLiteral("vault.json")), R"({"folders":["/notes"]})");
             t.context->openError = QStringLiteral("index unreadable");
         },
         QStringLiteral("Vault: index unreadable"), true, true},
        {"vault does not start",
         [](EngineCycle &t) {
             CorvickTest::writeFile(t.file(QStringLiteral("vault.json")), R"({"folders":["/notes"]})");
             t.context->vault->startError = QStringLiteral("reindex failed");
         },
         QStringLiteral("Vault: reindex failed"), true, true},
        {"resolver fails", [](EngineCycle &t) { t.context->failing = {QStringLiteral("imsg:chat1")}; },
         QStringLiteral("Context: memory unavailable"), true, false},
        {"triage fails", [](EngineCycle &t) { t.triage->error = QStringLiteral("claude timed out"); },
         QStringLiteral("Claude: claude timed out"), true, false},
        {"triage leaves the thread out",
         [](EngineCycle &t) { t.triage->answer = [](const QList<ThreadCtx> &) { return TriageResults(); }; },
         std::nullopt, true, false},
        {"calendar fails",
         [](EngineCycle &t) {
             t.writeConfig({{"imessage", true}, {"quo", false}, {"mail", false}, {"calendar", true}});
             t.calendarError = QStringLiteral("Calendar database is locked");
         },
         QStringLiteral("Calendar: Calendar database is locked"), true, true},
        {"store read-only before the save after recording",
         [](EngineCycle &t) {
             t.writeConfig(
                 {{"imessage", true}, {"quo", true}, {"quoApiKey", "k"}, {"mail", false}, {"calendar", false}});
             t.phone->during = [&t] { t.store->block(QStringLiteral("disk full")); };
         },
         QStringLiteral("disk full"), false, false},
        {"store read-only during triage",
         [](EngineCycle &t) {
             t.triage->answer = [&t](const QList<ThreadCtx> &threads) {
                 QMetaObject::invokeMethod(
                     t.store.get(), [&t] { t.store->block(QStringLiteral("disk full")); },
                     Qt::BlockingQueuedConnection);
                 TriageResults results;
                 for (const ThreadCtx &thread : threads)
                     results.insert(thread.id, {});
                 return results;
             };
         },
         std::nullopt, true, false},
    };
    int row = 0;
    for (const Fault &fault : faults) {
        SCOPED_TRACE(fault.name);
        useFreshHome(QStringLiteral("row") + QString::number(++row));
        writeConfig({{"imessage", true}, {"quo", false}, {"mail", false}, {"calendar", false}});
        store->state().imessageRowID = 10;
        store->state().initialized = true;
        ASSERT_TRUE(store->save());
        store->setLastCheck(at(5));
        messages->result = {{thread(QStringLiteral("imsg:chat1"), QStringLiteral("chat1"))}, 42};

        fault.inject(*this);
        auto engine = makeEngine();
        runCycle(*engine);

        EXPECT_FALSE(engine->running());
        EXPECT_FALSE(store->checking());
        EXPECT_EQ(store->lastCheck() != at(5), fault.closed);
        EXPECT_EQ(store->lastError(), fault.lastError);
        // What reached the database: the cursor moves only with a complete, saved cycle.
        engine.reset();
        openStore();
        EXPECT_EQ(store->state().imessageRowID, fault.cursorsMoved ? 42 : 10);
    }
}

TEST_F(EngineCycle, FailedSaveAfterRecordingEndsTheCycleEarly)
{
    writeConfig({{"imessage", true}, {"quo", true}, {"quoApiKey", "k"}, {"mail", false}, {"calendar", false}});
    messages->result = {{thread(QStringLiteral("imsg:chat1"), QStringLiteral("chat1"))}, 42};
    phone->during = [this] { store->block(QStringLiteral("disk full")); };
    store->setLastCheck(at(5));
    auto engine = makeEngine();
    runCycle(*engine);
    EXPECT_FALSE(engine->running());
    EXPECT_FALSE(store->checking());
    EXPECT_EQ(store->lastCheck(), at(5));
    EXPECT_EQ(store->state().imessageRowID, 0);
    EXPECT_FALSE(store->state().initialized);
    EXPECT_TRUE(triage->runs.isEmpty()) << "no triage after the early end";
    EXPECT_FALSE(engine->checkedWakeGeneration()) << "no post-wake check without the save";
    EXPECT_FALSE(logText().contains(u"errors: "));
}

} // namespace
} // namespace EngineCycleTestsFile
