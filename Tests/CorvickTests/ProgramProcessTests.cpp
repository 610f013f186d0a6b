// The corvick executable run as a real process: usage errors and the command frame's output, all
// on standard output and nothing on standard error. (The window's launch: CorvickShellTests.)
#include "CorvickProcess.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

using CorvickTest::ProcessRun;

namespace {

class ProgramProcess : public CorvickTest::TempDirTest
{
protected:
    ProcessRun run(const QStringList &arguments) { return CorvickTest::runCorvick(arguments, path("home")); }
};

TEST_F(ProgramProcess, UsageErrorsPrintOneLineAndExit1)
{
    const std::pair<QStringList, QByteArray> cases[] = {
        {{"--scan", "--days", "91"}, "Use --scan [--days 1...90]\n"},
        {{"--once", "--scan", "--days"}, "Use --scan [--days 1...90]\n"},
        {{"--task"}, "Usage: Corvick --task <text> [--runner claude|codex]\n"},
        {{"--task", "x", "--runner", "Codex"}, "Runner must be claude or codex.\n"},
        {{"--do", "gpt", "J1"}, "Runner must be claude or codex.\n"},
    };
    for (const auto &[arguments, expected] : cases) {
        const ProcessRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments.join(' ').toStdString();
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err, QByteArray());
    }
}

} // namespace
