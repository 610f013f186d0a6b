// The entry's reading of the arguments: the fixed flag order, --days, --task/--runner and --do.
#include "Corvick/CommandLine/CommandLine.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace CommandLineTestsFile {
namespace {

using namespace Corvick;

struct ParseCase
{
    const char *name;
    QStringList arguments; // after the program path
    CommandMode mode;
    int days = 90;
    QString runner = {};
    QString jobID = {};
    qsizetype taskIndex = -1; // counted with the program path at 0
};

std::variant<CommandRequest, UsageError> parse(const QStringList &arguments)
{
    return parseCommandLine(QStringList{QStringLiteral("/usr/bin/corvick")} + arguments);
}

class ParseAccepted : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseAccepted, ChoosesTheModeAndItsParameters)
{
    const ParseCase &c = GetParam();
    const auto parsed = parse(c.arguments);
    ASSERT_TRUE(std::holds_alternative<CommandRequest>(parsed)) << std::get<UsageError>(parsed).text.toStdString();
    const CommandRequest &request = std::get<CommandRequest>(parsed);
    EXPECT_EQ(request.mode, c.mode);
    EXPECT_EQ(request.arguments.size(), c.arguments.size() + 1);
    if (c.mode == CommandMode::Scan) {
        EXPECT_EQ(request.days, c.days);
    }
    if (c.mode == CommandMode::Task || c.mode == CommandMode::Do) {
        EXPECT_EQ(request.runner, c.runner);
    }
    if (c.mode == CommandMode::Task) {
        EXPECT_EQ(request.taskIndex, c.taskIndex);
    }
    if (c.mode == CommandMode::Do) {
        EXPECT_EQ(request.jobID, c.jobID);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAccepted,
    ::testing::Values(
        ParseCase{"NoArguments", {}, CommandMode::Window},
        ParseCase{"OnlyUnknown", {"--verbose", "scan", "--SCAN", "--scan=30"}, CommandMode::Window},
        ParseCase{"PerfBeatsRetriage", {"--retriage", "--perf"}, CommandMode::Perf},
        ParseCase{"ScanBeatsEarlierOnce", {"--once", "--scan"}, CommandMode::Scan, 90},
        ParseCase{"EachPlainMode", {"--index-vault"}, CommandMode::IndexVault},
        ParseCase{"DemoSeedKeepsItsArgument", {"--demo-seed", "invoice"}, CommandMode::DemoSeed},
        ParseCase{"RetriageMail", {"--retriage", "mail"}, CommandMode::Retriage},
        ParseCase{"Once", {"--once"}, CommandMode::Once},
        ParseCase{"Days30", {"--scan", "--days", "30"}, CommandMode::Scan, 30},
        ParseCase{"DaysPlus30", {"--scan", "--days", "+30"}, CommandMode::Scan, 30},
        ParseCase{"DaysLeadingZero", {"--scan", "--days", "030"}, CommandMode::Scan, 30},
        ParseCase{"DaysBounds", {"--days", "1", "--scan"}, CommandMode::Scan, 1},
        ParseCase{"Days90", {"--scan", "--days", "90"}, CommandMode::Scan, 90},
        ParseCase{"OnlyFirstDaysCounts", {"--scan", "--days", "10", "--days", "99"}, CommandMode::Scan, 10},
        ParseCase{"DaysIgnoredOutsideScan", {"--once", "--days", "0"}, CommandMode::Once},
        ParseCase{"TaskDefaultRunner", {"--task", "call the plumber"}, CommandMode::Task, 90, "claude", {}, 1},
        ParseCase{"RunnerBeforeTask", {"--runner", "codex", "--task", "x"}, CommandMode::Task, 90, "codex", {}, 3},
        ParseCase{"FirstRunnerCounts",
                  {"--task", "x", "--runner", "codex", "--runner", "bad"},
                  CommandMode::Task,
                  90,
                  "codex",
                  {},
                  1},
        ParseCase{"TaskBeatsDo", {"--do", "nobody", "J1", "--task", "x"}, CommandMode::Task, 90, "claude", {}, 4},
        ParseCase{"Do", {"--do", "codex", "J-1", "extra", "more"}, CommandMode::Do, 90, "codex", "J-1"},
        ParseCase{"RunnerIgnoredByDo", {"--runner", "bad", "--do", "claude", "J"}, CommandMode::Do, 90, "claude", "J"},
        ParseCase{"DoWithOneArgumentIsTheWindow", {"--do", "claude"}, CommandMode::Window},
        ParseCase{"DoAloneIsTheWindow", {"--do"}, CommandMode::Window},
        ParseCase{"Help", {"--help"}, CommandMode::Help}, ParseCase{"ShortHelp", {"-h"}, CommandMode::Help},
        ParseCase{"HelpBeatsAMode", {"--scan", "--help"}, CommandMode::Help},
        ParseCase{"HelpAsTheTaskTextIsATask", {"--task", "-h"}, CommandMode::Task, 90, "claude", {}, 1}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

struct RefusedCase
{
    const char *name;
    QStringList arguments;
    const char *text;
};

class ParseRefused : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(ParseRefused, GivesTheUsageText)
{
    const RefusedCase &c = GetParam();
    const auto parsed = parse(c.arguments);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    EXPECT_EQ(std::get<UsageError>(parsed).text, QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRefused,
    ::testing::Values(RefusedCase{"Days0", {"--scan", "--days", "0"}, Usage::scan},
                      RefusedCase{"Days91", {"--scan", "--days", "91"}, Usage::scan},
                      RefusedCase{"DaysNegative", {"--scan", "--days", "-5"}, Usage::scan},
                      RefusedCase{"DaysWord", {"--scan", "--days", "ten"}, Usage::scan},
                      RefusedCase{"DaysTrailing", {"--scan", "--days", "12x"}, Usage::scan},
                      RefusedCase{"DaysSpaces", {"--scan", "--days", " 30"}, Usage::scan},
                      RefusedCase{"DaysSignOnly", {"--scan", "--days", "+"}, Usage::scan},
                      RefusedCase{"DaysDoubleSign", {"--scan", "--days", "+-3"}, Usage::scan},
                      RefusedCase{"DaysEmpty", {"--scan", "--days", ""}, Usage::scan},
                      RefusedCase{"DaysNonAsciiDigits", {"--scan", "--days", "\u0663\u0660"}, Usage::scan},
                      RefusedCase{"DaysOverflow", {"--scan", "--days", "99999999999999999999"}, Usage::scan},
                      RefusedCase{"DaysLast", {"--scan", "--days"}, Usage::scan},
                      RefusedCase{"TaskLast", {"--runner", "codex", "--task"}, Usage::task},
                      RefusedCase{"RunnerWhereTheTextBelongs", {"--task", "--runner", "codex", "text"}, Usage::task},
                      RefusedCase{"RunnerLast", {"--task", "x", "--runner"}, Usage::runner},
                      RefusedCase{"RunnerCase", {"--task", "x", "--runner", "Codex"}, Usage::runner},
                      RefusedCase{"DoUnknownRunner", {"--do", "gpt", "J1"}, Usage::runner}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// Every mode has its one line in the list --help prints.
TEST(CommandLineHelp, ListsEachModeOnItsOwnLine)
{
    const QStringList lines = helpText().split(u'\n');
    for (const char *flag :
         {"--once", "--task", "--do", "--scan", "--index-vault", "--demo-seed", "--retriage", "--perf"}) {
        const auto starts = [flag](const QString &line) {
            return line.trimmed().startsWith(QLatin1String(flag) + u' ');
        };
        EXPECT_EQ(std::count_if(lines.cbegin(), lines.cend(), starts), 1) << flag;
    }
}

} // namespace
} // namespace CommandLineTestsFile
