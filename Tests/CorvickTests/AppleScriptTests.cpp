// AppleScript string literals from outside text, and what osascript's error output says.
#include "Corvick/Platform/ScriptRunner.hpp"
#include "Corvick/Senders/AppleScriptText.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace AppleScriptTestsFile {
namespace {

using namespace Corvick;

TEST(AppleScriptText, EscapesBackslashesThenQuotes)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("say \"hi\""), QStringLiteral("say \\\"hi\\\"")},
        {QStringLiteral("C:\\path\\"), QStringLiteral("C:\\\\path\\\\")},
        {QStringLiteral("\\\""), QStringLiteral("\\\\\\\"")},
        {QStringLiteral("\" & (do shell script \"x\") & \""),
         QStringLiteral("\\\" & (do shell script \\\"x\\\") & \\\"")},
        {QStringLiteral("two\nlines"), QStringLiteral("two\nlines")},
    };
    for (const auto &[input, expected] : cases) {
        EXPECT_EQ(AppleScriptText::escaped(input), expected) << input.toStdString();
        EXPECT_EQ(AppleScriptText::quoted(input), u'"' + expected + u'"');
    }
}

TEST(OsaScriptRunner, ExecutionErrorMessage)
{
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"0:57: execution error: Messages got an error: Can’t get buddy id \"x\". (-1728)\n",
         QStringLiteral("Messages got an error: Can’t get buddy id \"x\".")},
        {"1:2: execution error: It failed (really) (-10000)", QStringLiteral("It failed (really)")},
        {"1:2: execution error: no number", std::nullopt},
        {"syntax error: Expected end of line (-2741)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[output, expected] : cases)
        EXPECT_EQ(OsaScriptRunner::executionErrorMessage(QString::fromUtf8(output)), expected) << output;
}

TEST(OsaScriptRunner, HowScriptsEnd)
{
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ':' + path);
    using Kind = ScriptResult::Kind;
    const struct
    {
        const char *name;
        QByteArray body; // the fake's shell text after it has read its script
        Kind kind;
        std::optional<QString> message;
        QString output = {};
        QString errorOutput = {};
    } cases[] = {
        {"completed", "exit 0", Kind::completed, std::nullopt},
        {"completed with a result", "printf 'id-1@x\\n\\n'", Kind::completed, std::nullopt, QStringLiteral("id-1@x\n")},
        {"execution error",
         "echo '0:9: execution error: Messages got an error: A (-1728)' >&2; exit 1",
         Kind::failed,
         QStringLiteral("Messages got an error: A"),
         {},
         QStringLiteral("0:9: execution error: Messages got an error: A (-1728)")},
        {"other failure",
         "echo 'syntax error: B (-2741)' >&2; exit 3",
         Kind::failed,
         std::nullopt,
         {},
         QStringLiteral("syntax error: B (-2741)")},
        // An exit code that equals a signal's number is still an exit.
        {"exit code 15", "exit 15", Kind::failed, std::nullopt},
        {"killed by a signal", "kill -9 $$", Kind::interrupted, std::nullopt},
        {"stopped by the time limit", "exec tail -f /dev/null", Kind::interrupted, std::nullopt},
    };
    const OsaScriptRunner runner(0.5);
    for (const auto &c : cases) {
        CorvickTest::writeFakeTool(bin, QStringLiteral("osascript"),
                                   "#!/bin/sh\n[ \"$1\" = - ] || exit 9\ncat > /dev/null\n" + c.body + "\n");
        ASSERT_TRUE(runner.available());
        const ScriptResult result = runner.run(QStringLiteral("tell application \"Messages\" to quit"));
        EXPECT_EQ(result.kind, c.kind) << c.name;
        EXPECT_EQ(result.errorMessage, c.message) << c.name;
        EXPECT_EQ(result.output, c.output) << c.name;
        EXPECT_EQ(result.errorOutput, c.errorOutput) << c.name;
    }
    // A runner that exits before reading a large script is no failure of ours.
    CorvickTest::writeFakeTool(bin, QStringLiteral("osascript"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(runner.run(QString(4 << 20, u'x')).kind, Kind::completed);

    QFile::remove(bin + QStringLiteral("/osascript"));
    EXPECT_FALSE(runner.available());
    EXPECT_EQ(runner.run(QStringLiteral("x")).kind, Kind::notRun);
    qputenv("PATH", path);
}

} // namespace
} // namespace AppleScriptTestsFile
