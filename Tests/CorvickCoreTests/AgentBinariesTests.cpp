// Locating the agent tools: folder order, the configured path, PATH and the login shell's answers.
#include "CorvickCore/Agent/AgentBinaries.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QDir>
#include <QFile>

namespace AgentBinariesTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::readFile;
using CorvickTest::writeFakeTool;

class AgentBinariesTest : public CorvickTest::TempDirTest
{
protected:
    QString home() const { return path(QStringLiteral("home")); }
    QString install(const QString &folder, const QString &name = QStringLiteral("claude"))
    {
        return writeFakeTool(folder, name, "#!/bin/sh\n");
    }
    // A shell substitute that records being asked.
    AgentBinaries::ShellLookup shell(std::optional<QString> answer)
    {
        return [this, answer](const QString &name) {
            asked.append(name);
            return answer;
        };
    }
    QStringList asked;
};

TEST_F(AgentBinariesTest, FoldersComeInFixedOrderThenNodeVersionsNewestFirstThenAbsolutePathEntries)
{
    const QString nvm = home() + "/.nvm/versions/node";
    for (const char *name : {"v9.0.0", "v18.9.0", ".hidden", "v20.5.1", "v10.0.0", "v18.17.0", "system"})
        QDir().mkpath(nvm + "/" + name);

    const QString h = home();
    const QStringList expected = {h + "/.local/bin",
                                  "/opt/homebrew/bin",
                                  "/usr/local/bin",
                                  h + "/.claude/local",
                                  h + "/.npm-global/bin",
                                  h + "/.volta/bin",
                                  h + "/.bun/bin",
                                  nvm + "/v20.5.1/bin",
                                  nvm + "/v18.17.0/bin",
                                  nvm + "/v18.9.0/bin",
                                  nvm + "/v10.0.0/bin",
                                  nvm + "/v9.0.0/bin",
                                  nvm + "/system/bin",
                                  "/p1",
                                  "/p2"};
    EXPECT_EQ(AgentBinaries::folders(h, "/p1::relative:/p2:"), expected);

    // Without an nvm folder only the fixed folders (and PATH) remain.
    EXPECT_EQ(AgentBinaries::folders(path("elsewhere"), {}).size(), 7);
}

TEST_F(AgentBinariesTest, NumericComparison)
{
    struct Case
    {
        const char *a;
        const char *b;
        int order;
    };
    const Case cases[] = {
        {"v10.0.0", "v9.0.0", 1},
        {"v18.17.0", "v18.9.0", 1},
        {"v20.5.1", "v18.17.0", 1},
        {"v1.2", "v1.2", 0},
        {"v010", "v10", 0},
        {"v1", "v1.0", -1},
        {"a", "B", 1},
        {"v2", "w1", -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AgentBinaries::compareNumeric(c.a, c.b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(AgentBinaries::compareNumeric(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST_F(AgentBinariesTest, ConfiguredPathWinsWhenExecutableAndIsPassedOverOtherwise)
{
    const QString inHome = install(home() + "/.local/bin");
    const QString configured = install(path("custom"));
    const QString plain = path("plain/claude");
    ASSERT_TRUE(CorvickTest::writeFile(plain, "#!/bin/sh\n"));
    QFile::setPermissions(plain, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    QDir().mkpath(path("folder/claude"));

    struct Case
    {
        std::optional<QString> configured;
        QString expected;
    };
    const Case cases[] = {
        {configured, configured},         {std::nullopt, inHome},
        {path("missing/claude"), inHome}, {plain, inHome}, // mode 0644: not executable, even for root
        {path("folder/claude"), inHome},                   // a folder is no executable file
        {"~/.local/bin/claude", inHome},                   // "~" is not expanded
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentBinaries::path("claude", c.configured, home(), shell(std::nullopt)), c.expected)
            << c.configured.value_or("(none)").toStdString();
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(AgentBinariesTest, ProcessPathIsSearchedBeforeTheShell)
{
    const QString onPath = install(path("onpath"), "codex");
    const QByteArray saved = qgetenv("PATH");
    qputenv("PATH", path("onpath").toUtf8() + ":" + saved);
    const auto found = AgentBinaries::path("codex", std::nullopt, home(), shell(std::nullopt));
    qputenv("PATH", saved);
    EXPECT_EQ(found, onPath);
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(AgentBinariesTest, ShellAnswerIsTakenUncheckedWhenNoFolderHasTheTool)
{
    EXPECT_EQ(AgentBinaries::path("corvick-no-such-tool", std::nullopt, home(), shell("/nowhere/tool")),
              "/nowhere/tool");
    EXPECT_EQ(AgentBinaries::path("corvick-no-such-tool", std::nullopt, home(), shell(std::nullopt)), std::nullopt);
    EXPECT_EQ(asked, QStringList({"corvick-no-such-tool", "corvick-no-such-tool"}));
}

// An owner who never installed a tool is told how to install it; one whose configured path leads
// nowhere keeps the runner's sentence about config.json. A tool found anywhere runs.
TEST_F(AgentBinariesTest, AMissingToolIsReportedWithTheSentenceThatFitsWhyItIsMissing)
{
    const QByteArray saved = qgetenv("PATH");
    qputenv("PATH", path("empty").toUtf8());
    const QString claudeInstall =
        QStringLiteral("Claude Code isn't installed. Install it with npm install -g @anthropic-ai/claude-code.");
    const QString codexInstall = QStringLiteral("Codex isn't installed. Install it with npm install -g @openai/codex.");
    const QString runner = QStringLiteral("CLI not found. Set its path in config.json.");
    struct Case
    {
        const char *name;
        std::optional<QString> configured;
        std::optional<QString> shellAnswer;
        QString thrown; // empty: no throw
        std::optional<QString> found;
    };
    const Case cases[] = {
        {"claude", std::nullopt, std::nullopt, claudeInstall, std::nullopt},
        {"codex", std::nullopt, std::nullopt, codexInstall, std::nullopt},
        {"claude", QString(), std::nullopt, claudeInstall, std::nullopt},
        {"claude", QStringLiteral("  "), std::nullopt, claudeInstall, std::nullopt},
        // A configured path that leads nowhere: the runner says so when it is handed nothing.
        {"claude", path("nowhere/claude"), std::nullopt, QString(), std::nullopt},
        {"codex", path("nowhere/codex"), std::nullopt, QString(), std::nullopt},
        // Found by the login shell: nothing is missing.
        {"claude", std::nullopt, QStringLiteral("/opt/claude"), QString(), QStringLiteral("/opt/claude")},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(name.toStdString() + " " + c.configured.value_or("(none)").toStdString());
        if (!c.found) {
            EXPECT_EQ(AgentBinaries::missingSentence(name, c.configured), c.thrown.isEmpty() ? runner : c.thrown);
        }
        QString thrown;
        std::optional<QString> found;
        try {
            found = AgentBinaries::forRun(name, c.configured, home(), shell(c.shellAnswer));
        } catch (const AgentBinaries::ToolMissing &missing) {
            thrown = missing.message();
        }
        EXPECT_EQ(thrown, c.thrown);
        EXPECT_EQ(found, c.found);
    }
    qputenv("PATH", saved);
}

class LoginShellTest : public CorvickTest::TempDirTest
{
protected:
    // A fake login shell that logs its arguments and prints `answer`.
    QString fakeShell(const QByteArray &answer, int status = 0)
    {
        return writeFakeTool(path("bin"), "shell",
                             "#!/bin/sh\necho \"$1|$2\" >> " + path("calls").toUtf8() + "\nprintf '" + answer +
                                 "'\nexit " + QByteArray::number(status) + "\n");
    }
    int calls() const { return static_cast<int>(readFile(path("calls")).count('\n')); }

    ManualClock clock{QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)};
};

TEST_F(LoginShellTest, AnswerIsTheLastLineThatIsAnExecutablePath)
{
    const QString tool = writeFakeTool(path("tools"), "claude", "#!/bin/sh\n");
    const QByteArray toolPath = tool.toUtf8();
    struct Case
    {
        QByteArray output;
        int status;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"Welcome back\\n" + toolPath + "\\nHave a nice day\\n", 0, tool},
        {toolPath + "\\n/not/a/file\\n", 0, tool},
        {"claude: aliased to npx claude\\n", 0, std::nullopt},
        {"claude\\n", 0, std::nullopt},
        {" " + toolPath + "\\n", 0, std::nullopt}, // lines are not trimmed
        {toolPath + "\\n", 1, std::nullopt},
    };
    for (const Case &c : cases) {
        LoginShell shell(fakeShell(c.output, c.status), path(), clock);
        EXPECT_EQ(shell.lookup("claude"), c.expected) << c.output.constData();
    }
    EXPECT_EQ(readFile(path("calls")).split('\n').first(), "-lic|command -v claude");
}

TEST_F(LoginShellTest, AnswersAreRememberedForAMinute)
{
    LoginShell shell(fakeShell(""), path(), clock);
    EXPECT_EQ(shell.lookup("claude"), std::nullopt);
    clock.advanceSeconds(59);
    EXPECT_EQ(shell.lookup("claude"), std::nullopt);
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(shell.lookup("codex"), std::nullopt);
    EXPECT_EQ(calls(), 2) << "each tool has its own entry";
    clock.advanceSeconds(1);
    EXPECT_EQ(shell.lookup("claude"), std::nullopt);
    EXPECT_EQ(calls(), 3);
}

TEST_F(LoginShellTest, HangingOrMissingShellGivesARememberedAbsence)
{
    const QString hanging =
        writeFakeTool(path("bin"), "hang", "#!/bin/sh\necho run >> " + path("calls").toUtf8() + "\nexec sleep 30\n");
    LoginShell shell(hanging, path(), clock, Runner(Runner::Grace{0.5, 0.5}), 0.2);
    EXPECT_EQ(shell.lookup("claude"), std::nullopt);
    EXPECT_EQ(shell.lookup("claude"), std::nullopt);
    EXPECT_EQ(calls(), 1);

    LoginShell missing(path("bin/no-shell"), path(), clock);
    EXPECT_EQ(missing.lookup("claude"), std::nullopt);
}

TEST_F(LoginShellTest, UnsetShellFallsBackToAShellThatExists)
{
    const QByteArray saved = qgetenv("SHELL");
    qunsetenv("SHELL");
    const QString fallback = LoginShell::defaultShell();
    qputenv("SHELL", "/usr/bin/fish");
    const QString set = LoginShell::defaultShell();
    if (saved.isNull())
        qunsetenv("SHELL");
    else
        qputenv("SHELL", saved);
    EXPECT_TRUE(fallback == "/bin/zsh" || fallback == "/bin/sh") << fallback.toStdString();
    EXPECT_TRUE(QFileInfo::exists(fallback));
    EXPECT_EQ(set, "/usr/bin/fish");
}

} // namespace
} // namespace AgentBinariesTestsFile
