// The engine over the real Messages reader: fixture chat.db files under a temporary HOME, a real
// store beside them, and triage replaced by a recording runner.
#include "Corvick/Engine/EngineWiring.hpp"

#include "Corvick/Engine/Engine.hpp"
#include "Corvick/Readers/IMessageSource.hpp"
#include "CorvickCore/Store/Store.hpp"

#include "SourceFixtures.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace EngineWiringTestsFile {
namespace {

using namespace Corvick;
using namespace CorvickTest;

class EngineWiring : public HomeTest
{
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        data = path(QStringLiteral("data"));
        writeFile(data + QStringLiteral("/projects.json"), R"({"projects":[]})");
        writeFile(data + QStringLiteral("/config.json"),
                  QJsonDocument(QJsonObject{{"imessage", true}, {"quo", false}, {"mail", false}, {"calendar", false}})
                      .toJson());
        store = std::make_unique<Store>(data);
        EngineParts parts = applicationEngineParts(*store, std::make_shared<MemorySecretStore>());
        parts.wake.reset();
        engine = std::make_unique<Engine>(*store, nullptr, false, std::move(parts));
        engine->parts().triageRunner = [this](QList<ThreadCtx> threads) {
            TriageResults results;
            // The cycle's triage and a re-evaluation may run on two pool threads at once.
            const std::lock_guard lock(triagedMutex);
            for (const ThreadCtx &thread : threads) {
                triaged.append(thread.id);
                results.insert(thread.id, {});
            }
            return results;
        };
    }
    static qint64 nanos(qint64 secondsAfter2001) { return secondsAfter2001 * 1'000'000'000; }
    static qint64 recent()
    {
        return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc()) - 60;
    }

    QString data;
    std::unique_ptr<Store> store;
    std::unique_ptr<Engine> engine;
    std::mutex triagedMutex;
    QStringList triaged; // written on the background pool, read after the cycle
};

TEST_F(EngineWiring, MessagesStepReadsTheDatabaseAndMovesTheCursor)
{
    MessagesDb db(path());
    const QString number = QStringLiteral("+15550100123");
    const qint64 chat = db.chat(number);
    db.handle(number, chat);
    const qint64 last =
        db.message({.chat = chat, .text = QStringLiteral("Can you come Tuesday?"), .date = nanos(recent())});

    runTask(engine->cycle());
    EXPECT_EQ(triaged, QStringList{"imsg:+15550100123"});
    EXPECT_EQ(store->state().imessageRowID, last);
    EXPECT_FALSE(store->lastError());

    // A refresh of a job answered a minute ago reads its chat again, through its own connection.
    Loop answered;
    answered.id = QStringLiteral("L1");
    answered.source = Source::imessage;
    answered.handle = number;
    answered.conversationIDs = {QStringLiteral("imsg:other")};
    answered.createdAt = answered.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
    answered.sentAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    answered.lastInboundAt = QDateTime::currentDateTimeUtc();
    store->setLoops({answered});
    // The owner's reply went out; the row cursor already stands past it, so only the refresh sees it.
    store->state().imessageRowID = db.message(
        {.chat = chat, .text = QStringLiteral("Tuesday works"), .date = nanos(recent() + 30), .fromMe = qint64(1)});
    triaged.clear();
    runTask(engine->cycle());
    // The cycle's triage and the re-evaluation of the open job both run on the pool, in either order.
    runTask(engine->outstandingWorkDone());
    EXPECT_TRUE(triaged.contains(QStringLiteral("imsg:+15550100123"))) << triaged.join(u' ').toStdString();
    // The refresh is silent. Only the re-evaluation, which the runner answers with nothing, speaks,
    // and the cycle's own end clears its sentence when the re-evaluation finished first.
    const QString error = store->lastError().value_or(QString());
    EXPECT_TRUE(error.isEmpty() ||
                error == QStringLiteral("Checking latest: No updated action returned. Try checking again."))
        << error.toStdString();
}

// The whole path without an injected runner: the chat is read, the `claude` tool (a script that
// answers with one job) triages it, and the answer becomes a saved job with its draft.
TEST_F(EngineWiring, TriageThroughTheToolOpensAJob)
{
    const QString tool = writeFakeTool(
        path(QStringLiteral("bin")), QStringLiteral("claude"),
        "#!/bin/sh\n"
        "cat > /dev/null\n"
        "printf '%s' '{\"type\":\"result\",\"is_error\":false,\"result\":\"\",\"structured_output\":"
        "{\"threads\":[{\"id\":\"imsg:+15550100123\",\"loops\":[{\"title\":\"Fix the sink\","
        "\"why\":\"She asked for Tuesday\",\"action\":\"Confirm Tuesday\",\"done_condition\":\"Visit booked\","
        "\"urgency\":\"normal\",\"state\":\"needsYou\",\"draft_reply\":\"Tuesday works.\","
        "\"agent_task\":\"\",\"when\":null}]}]}}'\n");
    writeFile(
        data + QStringLiteral("/config.json"),
        QJsonDocument(
            QJsonObject{{"imessage", true}, {"quo", false}, {"mail", false}, {"calendar", false}, {"claudePath", tool}})
            .toJson());
    // One store per data folder at a time: the fixture's own goes before this one opens.
    engine.reset();
    store.reset();
    store = std::make_unique<Store>(data);
    EngineParts parts = applicationEngineParts(*store, std::make_shared<MemorySecretStore>());
    parts.wake.reset();
    engine = std::make_unique<Engine>(*store, nullptr, false, std::move(parts));

    MessagesDb db(path());
    const QString number = QStringLiteral("+15550100123");
    const qint64 chat = db.chat(number);
    db.handle(number, chat);
    db.message({.chat = chat, .text = QStringLiteral("Can you come Tuesday about the sink?"), .date = nanos(recent())});

    runTask(engine->cycle());
    EXPECT_FALSE(store->lastError()) << store->lastError().value_or(QString()).toStdString();
    ASSERT_EQ(store->loops().size(), 1);
    EXPECT_EQ(store->loops().first().title, QStringLiteral("Fix the sink"));

    // What was saved is what a new process reads back.
    engine.reset();
    store.reset();
    Store reopened(data);
    ASSERT_EQ(reopened.loops().size(), 1);
    EXPECT_EQ(reopened.loops().first().title, QStringLiteral("Fix the sink"));
    // Nobody is known to decide at that number yet, so the draft waits behind the owner's answer.
    const auto steps = reopened.steps();
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps.first().kind, StepKind::question);
    EXPECT_EQ(steps.first().body, QStringLiteral("Who decides on requests from (555) 010-0123?"));
    EXPECT_EQ(reopened.loops().first().action, steps.first().body);
}

TEST_F(EngineWiring, MissingMessagesDatabaseSaysWhereItLooked)
{
    runTask(engine->cycle());
    EXPECT_EQ(store->lastError(),
              QStringLiteral("iMessage: ") + IMessageSource::path() + QStringLiteral(": file not found"));
}

// Mail is read by the real reader: with no Mail data under HOME its own sentence names the place.
TEST_F(EngineWiring, MailStepUsesTheMailReader)
{
    writeFile(
        data + QStringLiteral("/config.json"),
        QJsonDocument(QJsonObject{{"imessage", false}, {"quo", false}, {"mail", true}, {"calendar", false}}).toJson());
    engine.reset();
    store.reset();
    store = std::make_unique<Store>(data);
    engine = std::make_unique<Engine>(*store, nullptr, false,
                                      applicationEngineParts(*store, std::make_shared<MemorySecretStore>()));
    runTask(engine->cycle());
    EXPECT_EQ(store->lastError().value_or(QString()).toStdString(),
              "Mail: No Mail data on this computer (~/Library/Mail)");
}

} // namespace
} // namespace EngineWiringTestsFile
