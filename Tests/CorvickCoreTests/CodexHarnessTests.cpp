// The harness with a fake codex tool: the server listing, the exec command line, the per-run files,
// events, the final message and the failure sentences.
#include "HarnessFixture.hpp"

#include <QDir>
#include <QRegularExpression>

namespace CodexHarnessTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::HarnessTest;

const QStringList lockdown = {"-c", "features.apps=false",
                              "-c", "features.plugins=false",
                              "-c", "features.remote_plugin=false",
                              "-c", "features.browser_use=false",
                              "-c", "features.browser_use_external=false",
                              "-c", "features.in_app_browser=false",
                              "-c", "features.computer_use=false",
                              "-c", "features.multi_agent=false",
                              "-c", "features.image_generation=false"};

// Replaces the per-run file paths, which carry fresh identifiers, by fixed words after checking them.
QStringList withFilesNamed(QStringList args, const QString &cwd)
{
    static const QRegularExpression uuid(
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    for (const auto &[flag, prefix, word] :
         {std::tuple{"--output-schema", "schema-", "SCHEMA"}, {"-o", "codex-", "OUTPUT"}}) {
        const qsizetype at = args.indexOf(flag);
        if (at < 0 || at + 1 >= args.size())
            continue;
        const QString file = args[at + 1];
        const QString name = file.mid(cwd.size() + 1);
        EXPECT_TRUE(file.startsWith(cwd + "/" + prefix) && name.endsWith(".json") &&
                    uuid.match(name).capturedLength() == 36)
            << file.toStdString();
        args[at + 1] = word;
    }
    return args;
}

TEST_F(HarnessTest, CodexCommandLines)
{
    answer("exec.final", R"({"done":true})");
    struct Case
    {
        const char *what;
        QByteArray servers;
        QStringList readDirs;
        std::optional<QString> model;
        QStringList middle; // between the feature switches and the "-" that reads the prompt
        QString folder;     // after "-C"
    };
    const Harness::Request base = request("codex");
    const Case cases[] = {
        {"no servers, no folders, no model",
         "[]",
         {},
         std::nullopt,
         {"--output-schema", "SCHEMA", "-o", "OUTPUT"},
         base.cwd},
        {"servers disabled in order; elements without a text name skipped; first folder; model last but one",
         R"([{"name":"gmail"},{"command":"x"},{"name":7},{"name":"slack"}])",
         {"/srv/a", "/srv/b"},
         "gpt-5",
         {"-c", "mcp_servers.gmail.enabled=false", "-c", "mcp_servers.slack.enabled=false", "--output-schema", "SCHEMA",
          "-o", "OUTPUT", "-m", "gpt-5"},
         "/srv/a"},
    };
    for (const Case &c : cases) {
        answer("list.out", c.servers);
        Harness::Request r = base;
        r.readDirs = c.readDirs;
        r.model = c.model;
        EXPECT_EQ(run(r), QJsonObject({{"done", true}})) << c.what;
        const QStringList expected =
            QStringList{"exec", "--json", "--skip-git-repo-check", "-s", "read-only", "-C", c.folder} + lockdown +
            c.middle + QStringList{"-"};
        EXPECT_EQ(withFilesNamed(recordedArgs("exec.args"), r.cwd), expected) << c.what;
        // The task travels on standard input, never in the process list.
        EXPECT_EQ(recorded("exec.stdin"), r.prompt.toUtf8()) << c.what;
    }
    EXPECT_EQ(recordedArgs("list.args"), lockdown + QStringList({"mcp", "list", "--json"}));
    EXPECT_EQ(recorded("list.cwd").trimmed(), QDir(QDir::tempPath()).canonicalPath().toUtf8());
    // The schema reached the tool in a file only the owner can read; no file of the run remains.
    EXPECT_EQ(recorded("exec.schema"), base.schema.toUtf8());
    EXPECT_EQ(recorded("exec.modes"), "600\n600\n");
    EXPECT_EQ(leftovers(base), QStringList());
    EXPECT_EQ(Harness::codexLockdown(), lockdown);
}

TEST_F(HarnessTest, CodexEventsAndAnswer)
{
    const QString command(300, u'c');
    answer("exec.out", R"({"type":"item.started","item":{"type":"command_execution","command":")" + command.toUtf8() +
                           R"("}})"
                           "\n"
                           R"({"type":"item.started","item":{"type":"mcp_tool_call"}})"
                           "\n"
                           R"({"type":"item.started","item":{"type":"mcp_tool_call","server":"notes","tool":"search"}})"
                           "\n"
                           R"({"type":"item.started","item":{"type":"web_search","query":"elm st permit"}})"
                           "\n"
                           R"({"type":"item.started","item":{"type":"reasoning"}})"
                           "\n"
                           R"({"type":"item.completed","item":{"type":"agent_message","text":""}})"
                           "\n"
                           R"({"type":"item.completed","item":{"type":"agent_message","text":"Found it."}})"
                           "\n"
                           R"({"type":"error","error":"not an object","message":"reconnecting"})"
                           "\n"
                           R"({"type":"turn.failed","error":{"message":"rate limited"}})"
                           "\n"
                           R"({"type":"error"})"
                           "\n"
                           "garbage\n"
                           R"({"type":"turn.completed"})"
                           "\n"
                           R"({"type":"turn.completed","usage":{"input_tokens":1200,"output_tokens":85}})"
                           "\n");
    const QByteArray final = "{ \"done\" : true }\n";
    answer("exec.final", final);
    answer("exec.status", "1");

    EXPECT_EQ(run(request("codex")), QJsonObject({{"done", true}})) << "a valid answer comes back whatever the status";
    const QList<std::pair<QString, QString>> expected = {
        {"start", "Codex started"},
        {"tool", "$ " + QString(160, u'c')},
        {"tool", "mcp.tool"},
        {"tool", "notes.search"},
        {"tool", "web search elm st permit"},
        {"text", "Found it."},
        {"error", "reconnecting"},
        {"error", "rate limited"},
        {"error", "failed"},
        {"result", "Finished, 0 in / 0 out tokens"},
        {"result", "Finished, 1200 in / 85 out tokens"},
    };
    EXPECT_EQ(eventPairs(), expected);
}

TEST_F(HarnessTest, CodexUnfence)
{
    struct Case
    {
        QByteArray in;
        std::optional<QByteArray> out;
    };
    const Case cases[] = {
        {"{\"a\": 1}", "{\"a\": 1}"},
        {"[1, 2]", "[1, 2]"},
        {"Here you go:\n```json\n{\"a\": {\"b\": \"}\"}}\n```\n", "{\"a\": {\"b\": \"}\"}}"},
        {"} no object {", std::nullopt},
        {"{\"a\":1} and {\"b\":2}", std::nullopt},
        {"no braces", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Harness::unfence(c.in), c.out) << c.in.constData();
}

TEST_F(HarnessTest, CodexFailures)
{
    struct Case
    {
        const char *what;
        std::vector<std::pair<QString, QByteArray>> answers;
        QString expected;
        bool execStarted;
    };
    const QString listing = "Couldn't read Codex's MCP servers, so the run didn't start: ";
    const QString unsafe = "A Codex MCP server name can't be disabled safely, so the run didn't start.";
    const Case cases[] = {
        {"listing fails",
         {{"list.status", "1"}, {"list.err", QByteArray(250, 'e') + "END"}},
         listing + QString(197, u'e') + "END",
         false},
        {"listing is no list", {{"list.out", "{\"servers\":[]}"}}, listing, false},
        {"listing holds a non-object", {{"list.out", "[{\"name\":\"a\"}, 3]"}}, listing, false},
        {"a name with a blank", {{"list.out", R"([{"name":"ok"},{"name":"my server"}])"}}, unsafe, false},
        {"a name with a dot", {{"list.out", R"([{"name":"a.enabled=true,b"}])"}}, unsafe, false},
        {"a name ending in a newline", {{"list.out", R"([{"name":"gmail\n"}])"}}, unsafe, false},
        {"no output file, the last failure message wins",
         {{"exec.status", "3"},
          {"exec.err", "ignored"},
          {"exec.out", "{\"type\":\"turn.failed\",\"error\":{\"message\":\"first\"}}\n"
                       "{\"type\":\"turn.failed\",\"error\":{\"message\":\"second\"}}\n"}},
         "codex exited 3: second",
         true},
        {"no output file, the error output's tail",
         {{"exec.err", "model overloaded"}},
         "codex exited 0: model overloaded",
         true},
        {"an output file without a document", {{"exec.final", "} oops {"}}, "codex exited 0: ", true},
        {"a document that is no object", {{"exec.final", "[1, 2]"}}, "Expected a JSON object.", true},
    };
    for (const Case &c : cases) {
        QDir(rec()).removeRecursively();
        SetUp();
        for (const auto &[name, bytes] : c.answers)
            answer(name, bytes);
        const Harness::Request r = request("codex");
        EXPECT_EQ(failure(r), c.expected) << c.what;
        EXPECT_EQ(wasRecorded("exec.args"), c.execStarted) << c.what;
        // The start event comes after the listing, so a failed listing has none.
        EXPECT_EQ(!events.isEmpty() && events.first().text == "Codex started", c.execStarted) << c.what;
        EXPECT_EQ(leftovers(r), QStringList()) << c.what;
    }
}

TEST_F(HarnessTest, CodexTaskLargerThanOneArgumentReachesTheTool)
{
    answer("exec.final", R"({"done":true})");
    Harness::Request r = request("codex");
    // More than the 128 KiB Linux allows one argument: standard input has no such limit.
    r.prompt = QString(65536, u'é') + QStringLiteral("end");
    EXPECT_EQ(run(r), QJsonObject({{"done", true}}));
    EXPECT_EQ(recorded("exec.stdin"), r.prompt.toUtf8());
    EXPECT_EQ(recordedArgs("exec.args").last(), "-");
    EXPECT_EQ(leftovers(r), QStringList());
}

TEST_F(HarnessTest, CodexStoppedByItsTimeLimit)
{
    answer("exec.err", "working...");
    answer("hang", "");
    Harness::Request r = request("codex");
    // Long enough for the fake tool to print before the limit on a loaded machine.
    r.timeout = 3;
    EXPECT_EQ(failure(r), "codex didn't answer within 3 seconds and was stopped.");
    EXPECT_EQ(leftovers(r), QStringList());
}

TEST_F(HarnessTest, CodexNotFound)
{
    // Never installed and no path configured: the owner is told how to install it.
    config.codexPath = std::nullopt;
    const Harness::Request r = request("codex");
    EXPECT_EQ(failure(r), "Codex isn't installed. Install it with npm install -g @openai/codex.");
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(leftovers(r), QStringList());
}

TEST_F(HarnessTest, CodexSchemaFileThatCannotBeWrittenStopsTheRun)
{
    Harness::Request r = request("codex");
    // A file where the working folder should be: the folder cannot be made nor written into.
    ASSERT_TRUE(CorvickTest::writeFile(r.cwd, "in the way"));
    EXPECT_TRUE(failure(r).startsWith("Couldn't write " + r.cwd + "/schema-"));
    EXPECT_FALSE(wasRecorded("list.args"));
}

} // namespace
} // namespace CodexHarnessTestsFile
