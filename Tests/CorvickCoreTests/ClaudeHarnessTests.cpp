// The harness with a fake claude tool: command lines, events, the result line and its failures.
#include "HarnessFixture.hpp"

#include "CorvickCore/Support/OffMain.hpp"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <sys/stat.h>

namespace ClaudeHarnessTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::HarnessTest;

const QStringList head = {
    "-p",      "--output-format",         "stream-json", "--verbose", "--json-schema", "SCHEMA", "--permission-mode",
    "dontAsk", "--no-session-persistence"};

QStringList withSchema(QStringList args, const QString &schema)
{
    args.replace(args.indexOf("SCHEMA"), schema);
    return args;
}

const QByteArray goodResult = R"({"type":"result","is_error":false,"num_turns":1,"structured_output":{"done":true}})"
                              "\n";

TEST_F(HarnessTest, ClaudeCommandLines)
{
    const QString gmail = "mcp__claude_ai_Gmail__send_message";
    struct Case
    {
        const char *what;
        QStringList allowed, blocked, readDirs;
        std::optional<QString> model;
        bool noTools;
        QStringList tail;
    };
    const Case cases[] = {
        {"blocked names leave the allowed list",
         {"Read", "Grep", gmail},
         {gmail},
         {},
         std::nullopt,
         false,
         {"--allowedTools", "Read,Grep", "--disallowedTools", gmail}},
        {"empty lists are empty arguments",
         {},
         {},
         {},
         std::nullopt,
         false,
         {"--allowedTools", "", "--disallowedTools", ""}},
        {"no tools, a read folder and a model",
         {},
         {gmail, "WebFetch"},
         {"/srv/notes"},
         "sonnet",
         true,
         {"--allowedTools", "", "--disallowedTools", gmail + ",WebFetch", "--tools", "", "--strict-mcp-config",
          "--mcp-config", R"({"mcpServers":{}})", "--add-dir", "/srv/notes", "--model", "sonnet"}},
    };
    answer("claude.out", goodResult);
    for (const Case &c : cases) {
        Harness::Request r = request();
        r.allowedTools = c.allowed;
        r.blockedTools = c.blocked;
        r.readDirs = c.readDirs;
        r.model = c.model;
        r.noTools = c.noTools;
        (void)run(r);
        EXPECT_EQ(recordedArgs("claude.args"), withSchema(head, r.schema) + c.tail) << c.what;
    }
    // The prompt goes to standard input; the working folder was created for the run.
    EXPECT_EQ(recorded("claude.stdin"), request().prompt.toUtf8());
    EXPECT_EQ(recorded("claude.cwd").trimmed(), QDir(request().cwd).canonicalPath().toUtf8());
}

TEST_F(HarnessTest, ClaudeEventsAndAnswer)
{
    const QString longText(2500, u'w');
    answer("claude.out", R"({"type":"system","subtype":"init","model":"claude-sonnet"})"
                         "\n"
                         R"({"type":"system","subtype":"hook"})"
                         "\n"
                         "not json at all\n"
                         "[1,2]\n"
                         R"({"type":"assistant","message":{"content":[)"
                         R"({"type":"tool_use","name":"Grep","input":{"path":"/srv","pattern":"invoice 12"}},)"
                         R"({"type":"tool_use","name":"StructuredOutput","input":{"done":true}},)"
                         R"({"type":"tool_use","name":"Bash","input":{"path":"","command":"ls -la"}},)"
                         R"({"type":"tool_use","name":"Read","input":{"limit":3}},)"
                         R"({"type":"text","text":""},)"
                         R"({"type":"text","text":")" +
                             longText.toUtf8() +
                             R"("}]}})"
                             "\n"
                             R"({"type":"result","is_error":false,"num_turns":4,"total_cost_usd":0.0417,"result":"ok",)"
                             R"("structured_output":{"done":true,"steps":[]}})"
                             "\n");
    answer("claude.status", "1"); // the answer decides, not the exit status

    EXPECT_EQ(run(request()), QJsonObject({{"done", true}, {"steps", QJsonArray()}}));
    const QList<std::pair<QString, QString>> expected = {
        {"start", "Claude Code started (claude-sonnet)"},
        {"tool", "Grep invoice 12"},
        {"tool", "Bash ls -la"},
        {"tool", "Read"},
        {"text", QString(2000, u'w')},
        {"result", "Finished in 4 turns, ~$0.042 API-equivalent"},
    };
    EXPECT_EQ(eventPairs(), expected);
}

TEST_F(HarnessTest, ClaudeStartAndResultEventsWithoutOptionalFields)
{
    answer("claude.out", R"({"type":"system","subtype":"init"})"
                         "\n"
                         R"({"type":"result","num_turns":2,"structured_output":{}})");
    EXPECT_EQ(run(request()), QJsonObject());
    const QList<std::pair<QString, QString>> expected = {{"start", "Claude Code started (default model)"},
                                                         {"result", "Finished in 2 turns"}};
    EXPECT_EQ(eventPairs(), expected);
}

TEST_F(HarnessTest, ClaudeFailures)
{
    const QString long400(400, u'r');
    // 301 bytes: the last 300 begin inside the first two-byte character.
    const QByteArray cutTail = QString(150, u'é').toUtf8() + "!";
    struct Case
    {
        const char *what;
        QByteArray out;
        QByteArray err;
        QByteArray status;
        QString expected;
    };
    const Case cases[] = {
        {"no result line, status 0, no error output", "{\"type\":\"system\",\"subtype\":\"init\"}\n", "", "0",
         "claude exited 0: "},
        {"no result line, tail of the error output", "", cutTail, "2",
         "claude exited 2: " + QString(u'\uFFFD') + QString(149, u'é') + "!"},
        {"the tool's line break is not part of the sentence", "", "rate limited\n", "1",
         "claude exited 1: rate limited"},
        {"is_error with an answer still fails",
         R"({"type":"result","is_error":true,"result":")" + long400.toUtf8() + R"(","structured_output":{"a":1}})", "",
         "0", "claude: " + QString(300, u'r')},
        {"is_error without a result text", R"({"type":"result","is_error":true})", "", "0",
         "claude: no structured output"},
        {"no structured output", R"({"type":"result","result":"I can't do that."})", "", "0",
         "claude: I can't do that."},
        {"structured output that is not an object", R"({"type":"result","result":"x","structured_output":"done"})", "",
         "0", "claude: x"},
        {"the last result line decides", goodResult + R"({"type":"result","is_error":true,"result":"second"})" + "\n",
         "", "0", "claude: second"},
    };
    for (const Case &c : cases) {
        answer("claude.out", c.out);
        answer("claude.err", c.err);
        answer("claude.status", c.status);
        EXPECT_EQ(failure(request()), c.expected) << c.what;
    }
    // A failed result is the run's last event, of kind "error".
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().kind, "error");
}

TEST_F(HarnessTest, ClaudeStoppedByItsTimeLimit)
{
    answer("claude.out", R"({"type":"system","subtype":"init"})"
                         "\n");
    answer("hang", "");
    Harness::Request r = request();
    // Long enough for the fake tool to print before the limit on a loaded machine.
    r.timeout = 3;
    EXPECT_EQ(failure(r), "claude didn't answer within 3 seconds and was stopped.");
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].kind, "start");
}

TEST_F(HarnessTest, RunnerWordSelectsTheTool)
{
    answer("claude.out", goodResult);
    answer("exec.final", R"({"done":true})");
    for (const char *word : {"codex", "Codex", "claude", ""}) {
        QFile::remove(rec() + "/claude.args");
        QFile::remove(rec() + "/exec.args");
        (void)run(request(word));
        const bool codex = QByteArray(word) == "codex";
        EXPECT_EQ(wasRecorded("exec.args"), codex) << word;
        EXPECT_EQ(wasRecorded("claude.args"), !codex) << word;
    }
}

// The working folders a run makes in the data folder ("agent", "agent/chat", "summary-work") are
// the owner's alone whatever the umask; a folder that exists already keeps its mode.
TEST_F(HarnessTest, WorkingFoldersArePrivateWhateverTheUmask)
{
    answer("claude.out", goodResult);
    answer("exec.final", R"({"done":true})");
    const auto modeOf = [](const QString &folder) {
        struct stat info
        {
        };
        ::stat(QFile::encodeName(folder).constData(), &info);
        return info.st_mode & 07777;
    };
    QDir().mkpath(path("data"));
    ::chmod(QFile::encodeName(path("data")).constData(), 0750);
    const mode_t previous = ::umask(0);
    const std::pair<const char *, const char *> runs[] = {{"claude", "data/agent/chat"},
                                                          {"codex", "data/summary-work"}};
    for (const auto &[runner, folder] : runs) {
        Harness::Request r = request(runner);
        r.cwd = path(folder);
        (void)run(r);
    }
    ::umask(previous);
    for (const char *folder : {"data/agent", "data/agent/chat", "data/summary-work"})
        EXPECT_EQ(modeOf(path(folder)), 0700u) << folder;
    EXPECT_EQ(modeOf(path("data")), 0750u) << "not made by the run";
}

// How many events had reached the main thread when the result did.
QCoro::Task<qsizetype> eventsBeforeResult(Harness harness, Harness::Request r, Config config, QObject *context,
                                          QStringList *kinds, bool *allOnMain)
{
    Harness::OnEvent onEvent = Harness::onMainThread(context, [kinds, allOnMain](const RunEvent &event) {
        kinds->append(event.kind);
        *allOnMain = *allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    QCoro::Task<QJsonObject> running =
        offMain([harness, r, config, onEvent] { return harness.run(r, config, onEvent); });
    (void)co_await std::move(running);
    co_return kinds->size();
}

TEST_F(HarnessTest, OffMainRunHandsEventsToTheMainThreadBeforeTheResult)
{
    answer("claude.out", R"({"type":"system","subtype":"init"})"
                         "\n" +
                             goodResult);
    QObject context;
    QStringList kinds;
    bool allOnMain = true;
    EXPECT_EQ(CorvickTest::runTask(eventsBeforeResult(harness, request(), config, &context, &kinds, &allOnMain)), 2);
    EXPECT_EQ(kinds, QStringList({"start", "result"}));
    EXPECT_TRUE(allOnMain);
}

TEST_F(HarnessTest, ClaudeNotFound)
{
    config.claudePath = path("nowhere/claude");
    EXPECT_EQ(failure(request()), "claudePath in config.json is " + path("nowhere/claude") +
                                      ", where there is no file, so no claude was run. Correct the path, or remove "
                                      "claudePath to use the claude Corvick finds itself.");
}

} // namespace
} // namespace ClaudeHarnessTestsFile
