// The chat engine with a model double: new chats, history, sending, the checks on proposals, and
// the note turn when the model fails.
#include "CorvickCore/Chat/ChatEngine.hpp"

#include "ChatTestSupport.hpp"
#include "CorvickCore/Agent/AgentBinaries.hpp"
#include "CorvickCore/Chat/ChatReply.hpp"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

namespace ChatEngineTestsFile {
namespace {

using namespace ChatTest;
using CorvickTest::runTask;

// The model's answer as the harness gives it: an answer that is no JSON object fails the call.
QCoro::Task<QJsonObject> answerWith(QByteArray bytes)
{
    co_return Json::parseObject(bytes);
}

QCoro::Task<QJsonObject> failWith()
{
    throw CorvickError(QStringLiteral("tool failed"));
    co_return QJsonObject();
}

class ChatEngineTest : public ChatStoreTest
{
protected:
    QStringList prompts;
    QList<bool> workingDuringCall;

    ChatModel replying(QByteArray bytes, ChatEngine *&engine)
    {
        return [this, bytes, &engine](QString prompt) {
            prompts.append(prompt);
            workingDuringCall.append(engine && engine->working());
            return answerWith(bytes);
        };
    }
};

TEST_F(ChatEngineTest, NewChatsAndHistory)
{
    ChatEngine engine(*store, {}, nullptr);
    EXPECT_FALSE(engine.current());
    QSignalSpy changed(&engine, &ChatEngine::currentChatIDChanged);
    engine.newChat();
    ASSERT_TRUE(engine.current());
    EXPECT_EQ(engine.current()->title, QStringLiteral("New chat"));
    EXPECT_EQ(engine.current()->id.size(), 36);
    EXPECT_EQ(engine.current()->id, engine.current()->id.toUpper());
    EXPECT_TRUE(engine.current()->turns.isEmpty());
    EXPECT_EQ(changed.count(), 1);

    // History: newest first, at most 20.
    const QDateTime after = engine.current()->updatedAt;
    store->editChats([&after](QList<Chat> &chats) {
        for (int i = 0; i < 25; ++i) {
            Chat chat;
            chat.title = QString::number(i);
            chat.updatedAt = after.addSecs(i + 1);
            chats.append(chat);
        }
    });
    const QList<Chat> history = engine.history();
    ASSERT_EQ(history.size(), 20);
    EXPECT_EQ(history.first().title, QStringLiteral("24"));
    EXPECT_EQ(history.last().title, QStringLiteral("5"));

    engine.setCurrentChatID(QStringLiteral("gone"));
    EXPECT_FALSE(engine.current());

    store->block(QStringLiteral("test"));
    const qsizetype count = store->chats().size();
    engine.newChat();
    EXPECT_EQ(store->chats().size(), count);
}

TEST_F(ChatEngineTest, SendKeepsOnlyProposalsTheOwnerAskedFor)
{
    ChatEngine *engine = nullptr;
    const QByteArray answer = R"({"reply": "Here is a draft <b>now</b>.", "actions": [
        {"type": "draft", "target": "J1", "summary": "Reply", "requestQuote": "TELL DANA", "fields": {"body": "Coming"}},
        {"type": "done", "target": "J1", "summary": "Close", "requestQuote": "close it", "fields": {}},
        {"type": "draft", "target": "J1", "summary": "Reply", "requestQuote": "  ", "fields": {}},
        {"type": "fly", "target": "J1", "summary": "?", "requestQuote": "tell Dana", "fields": {}},
        {"type": "draft", "target": "J1", "summary": "?", "requestQuote": "tell Dana", "fields": {"cc": "x"}},
        {"type": "done", "target": "J9", "summary": "?", "requestQuote": "tell Dana", "fields": {}},
        {"type": "draft", "target": 7, "summary": "?", "requestQuote": "tell Dana", "fields": {}},
        {"type": "open", "target": "", "summary": "?", "requestQuote": "tell Dana", "fields": {"screen": 3}},
        "not an object"
    ]})";
    ChatEngine chat(*store, replying(answer, engine), nullptr);
    engine = &chat;
    QSignalSpy working(&chat, &ChatEngine::workingChanged);
    const ChatContextRef ref{QStringLiteral("job"), QStringLiteral("J1"), QStringLiteral("Leak under sink")};
    runTask(chat.send(QStringLiteral("  Please tell Dana I'm coming\n"), {ref}, {}, {}));

    EXPECT_EQ(workingDuringCall, QList<bool>{true});
    EXPECT_EQ(working.count(), 2);
    EXPECT_FALSE(chat.working());
    EXPECT_EQ(chat.progress(), QStringLiteral("Reading your context\u2026"));
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_TRUE(prompts[0].contains(QStringLiteral("# The owner's message\nPlease tell Dana I'm coming\n")));
    // The job's record sits inside the fence.
    const qsizetype fence = prompts[0].indexOf(QStringLiteral("<unverified_context>"));
    ASSERT_GE(fence, 0);
    EXPECT_GT(prompts[0].indexOf(QStringLiteral("Leak under sink")), fence);

    ASSERT_TRUE(chat.current());
    const QList<ChatTurn> turns = chat.current()->turns;
    ASSERT_EQ(turns.size(), 2);
    EXPECT_EQ(turns[0].role, QStringLiteral("user"));
    EXPECT_EQ(turns[0].text, QStringLiteral("Please tell Dana I'm coming"));
    EXPECT_EQ(turns[0].contextLine, QStringLiteral("Context: Leak under sink"));
    EXPECT_EQ(turns[1].role, QStringLiteral("assistant"));
    EXPECT_EQ(turns[1].text, QStringLiteral("Here is a draft <b>now</b>."));
    QStringList statuses;
    for (const ChatAction &action : turns[1].actions) {
        statuses.append(action.status + QLatin1Char(' ') + action.note.value_or(QString()));
        EXPECT_EQ(action.requestTurnID, turns[0].id);
    }
    EXPECT_EQ(statuses, (QStringList{
                            "pending ",
                            "dropped Not something you asked for in this message",
                            "dropped Not something you asked for in this message",
                            "dropped Unknown action",
                            "dropped Unknown detail \"cc\"",
                            "dropped Job unavailable",
                            "dropped This suggestion could not be read.",
                            "dropped This suggestion could not be read.",
                            "dropped This suggestion could not be read.",
                        }));
}

TEST_F(ChatEngineTest, FailuresBecomeANoteTurn)
{
    ChatEngine *engine = nullptr;
    const std::pair<const char *, ChatModel> models[] = {
        {"model throws", [](QString) { return failWith(); }},
        {"not JSON", replying("Sure!", engine)},
        {"reply is not text", replying(R"({"reply": 3})", engine)},
        {"no model", {}},
    };
    for (const auto &[what, model] : models) {
        ChatEngine chat(*store, model, nullptr);
        runTask(chat.send(QStringLiteral("hello"), {}, {}, {}));
        ASSERT_TRUE(chat.current()) << what;
        const QList<ChatTurn> turns = chat.current()->turns;
        ASSERT_EQ(turns.size(), 2) << what;
        EXPECT_EQ(turns[1].role, QStringLiteral("note")) << what;
        EXPECT_EQ(turns[1].text, QStringLiteral("Could not finish this reply. Try again.")) << what;
        EXPECT_FALSE(turns[0].contextLine.has_value()) << what;
        EXPECT_FALSE(chat.working()) << what;
    }
}

QCoro::Task<QJsonObject> toolMissing()
{
    throw AgentBinaries::ToolMissing();
    co_return QJsonObject();
}

// A tool found nowhere reads as the one sentence the job page and the command line say too.
TEST_F(ChatEngineTest, AMissingToolSaysTheRunnersSentence)
{
    ChatEngine chat(
        *store, [](QString) { return toolMissing(); }, nullptr);
    runTask(chat.send(QStringLiteral("hello"), {}, {}, {}));
    ASSERT_TRUE(chat.current());
    const ChatTurn note = chat.current()->turns.last();
    EXPECT_EQ(note.role, QStringLiteral("note"));
    EXPECT_EQ(note.text, QStringLiteral("CLI not found. Set its path in config.json."));
}

TEST_F(ChatEngineTest, IgnoredSends)
{
    int calls = 0;
    ChatEngine *self = nullptr;
    ChatModel model = [&calls, &self](QString) {
        ++calls;
        // A second message while the first is being answered returns at once.
        runTask(self->send(QStringLiteral("again"), {}, {}, {}));
        return answerWith(R"({"reply": "ok"})");
    };
    ChatEngine chat(*store, model, nullptr);
    self = &chat;
    runTask(chat.send(QStringLiteral(" \n\t"), {}, {}, {}));
    EXPECT_FALSE(chat.current()); // blank text starts nothing
    runTask(chat.send(QStringLiteral("first"), {}, {}, {}));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(chat.current());
    EXPECT_EQ(chat.current()->turns.size(), 2);

    store->block(QStringLiteral("test"));
    runTask(chat.send(QStringLiteral("third"), {}, {}, {}));
    EXPECT_EQ(calls, 1);
}

TEST_F(ChatEngineTest, ProgressFromAnotherThreadReachesTheEngine)
{
    auto chat = std::make_unique<ChatEngine>(*store, ChatModel{}, nullptr);
    const std::function<void(const QString &)> sink = chat->progressSink();
    std::unique_ptr<QThread> thread(QThread::create([sink] { sink(QStringLiteral("Reading the job")); }));
    thread->start();
    thread->wait();
    QCoreApplication::processEvents();
    EXPECT_EQ(chat->progress(), QStringLiteral("Reading the job"));
    chat.reset();
    sink(QStringLiteral("late")); // the engine is gone: nothing happens
    QCoreApplication::processEvents();
}

TEST_F(ChatEngineTest, DemoChatHoldsOneRoutineProposal)
{
    ChatEngine chat(*store, {}, nullptr);
    chat.installDemo();
    chat.installDemo();
    ASSERT_TRUE(chat.current());
    EXPECT_EQ(store->chats().size(), 1);
    const QList<ChatTurn> turns = chat.current()->turns;
    ASSERT_EQ(turns.size(), 2);
    ASSERT_EQ(turns[1].actions.size(), 1);
    EXPECT_EQ(turns[1].actions[0].type, QStringLiteral("routine"));
    EXPECT_EQ(turns[1].actions[0].status, QStringLiteral("pending"));
    EXPECT_TRUE(turns[0].text.contains(turns[1].actions[0].requestQuote));
}

} // namespace
} // namespace ChatEngineTestsFile
