// Locating the agent tools: folder order, the configured path, PATH and the login shell's answers.
#include "CorvickCore/Agent/AgentBinaries.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QDir>
#include <QFile>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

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

// A path the owner set is the only one tried: when it leads to no program, no other claude runs.
TEST_F(AgentBinariesTest, ConfiguredPathIsTheOnlyOneTried)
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
        {configured, configured},      {std::nullopt, inHome},
        {QStringLiteral(" "), inHome},              // blank: not set
        {path("missing/claude"), {}},  {plain, {}}, // mode 0644: not executable, even for root
        {path("folder/claude"), {}},                // a folder is no executable file
        {"~/.local/bin/claude", {}},                // "~" is not expanded
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentBinaries::path("claude", c.configured, home(), shell(std::nullopt)),
                  c.expected.isEmpty() ? std::nullopt : std::optional(c.expected))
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
// nowhere reads that path and why it can't run. A tool found anywhere runs.
TEST_F(AgentBinariesTest, AMissingToolIsReportedWithTheSentenceThatFitsWhyItIsMissing)
{
    const QByteArray saved = qgetenv("PATH");
    qputenv("PATH", path("empty").toUtf8());
    const QString claudeInstall =
        QStringLiteral("Claude Code isn't installed. Install it with npm install -g @anthropic-ai/claude-code.");
    const QString codexInstall = QStringLiteral("Codex isn't installed. Install it with npm install -g @openai/codex.");
    const QString plain = path("plain/codex");
    ASSERT_TRUE(CorvickTest::writeFile(plain, "#!/bin/sh\n"));
    const QString nowhere =
        "claudePath in config.json is " + path("nowhere/claude") +
        ", where there is no file, so no claude was run. Correct the path, or remove claudePath to use the claude "
        "Corvick finds itself.";
    const QString notRunnable = "codexPath in config.json is " + plain +
                                ", which isn't a program this user can run, so no codex was run. Correct the path, "
                                "or remove codexPath to use the codex Corvick finds itself.";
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
        // A configured path that leads nowhere is named, even when the shell knows another.
        {"claude", path("nowhere/claude"), QStringLiteral("/opt/claude"), nowhere, std::nullopt},
        {"codex", plain, std::nullopt, notRunnable, std::nullopt},
        // Found by the login shell: nothing is missing.
        {"claude", std::nullopt, QStringLiteral("/opt/claude"), QString(), QStringLiteral("/opt/claude")},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(name.toStdString() + " " + c.configured.value_or("(none)").toStdString());
        if (!c.found) {
            EXPECT_EQ(AgentBinaries::missingSentence(name, c.configured), c.thrown);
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

// The shell runs its profile as this user: a profile another user can change, or a home folder
// of theirs, would run their commands here, so such a shell is never started.
TEST_F(LoginShellTest, AShellWhoseProfileAnotherUserCanChangeIsNotAsked)
{
    const QString tool = writeFakeTool(path("tools"), "claude", "#!/bin/sh\n");
    const QString shellPath = fakeShell(tool.toUtf8() + "\\n");
    const auto profile = [](const QString &home, const char *name, QFile::Permissions permissions) {
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(CorvickTest::writeFile(home + "/" + name, "export PATH\n"));
        ASSERT_TRUE(QFile::setPermissions(home + "/" + name, permissions));
    };
    const QFile::Permissions mine = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther;
    struct Case
    {
        const char *what;
        std::function<void(const QString &home)> make;
        bool asked;
    };
    const QList<Case> cases{
        {"a home and profile of this user's", [&](const QString &home) { profile(home, ".profile", mine); }, true},
        {"a .profile others can write",
         [&](const QString &home) { profile(home, ".profile", mine | QFile::WriteOther); }, false},
        {"a .zshrc others can write", [&](const QString &home) { profile(home, ".zshrc", mine | QFile::WriteOther); },
         false},
        {"a home others can write",
         [&](const QString &home) {
             profile(home, ".profile", mine);
             ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0777), 0);
         },
         false},
        {"a home reached through another user's link",
         [&](const QString &home) {
             profile(home + "-real", ".profile", mine);
             ASSERT_EQ(::symlink(QFile::encodeName(home + "-real").constData(), QFile::encodeName(home).constData()),
                       0);
             // Only root can give a link away; as anyone else the link stays this user's.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::lchown(QFile::encodeName(home).constData(), 65534, 65534), 0);
             }
         },
         ::geteuid() != 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString home = path(QStringLiteral("home%1").arg(++n));
        c.make(home);
        const int before = calls();
        LoginShell shell(shellPath, home, clock);
        EXPECT_EQ(shell.lookup("claude"), c.asked ? std::optional(tool) : std::nullopt);
        EXPECT_EQ(calls() - before, c.asked ? 1 : 0);
    }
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
