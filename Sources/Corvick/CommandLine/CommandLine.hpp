// The program's own reading of its arguments: which mode runs and with what parameters.
#pragma once

#include <QString>
#include <QStringList>

#include <variant>

namespace Corvick {

// The faces of the one executable. `Window` is the windowed application; every other value but
// one single-shot command mode; `Help` prints the list of modes (`helpText`).
enum class CommandMode { Window, Scan, IndexVault, DemoSeed, Perf, Retriage, Once, Task, Do, Help };

// What the entry hands to the chosen mode.
struct CommandRequest
{
    CommandMode mode = CommandMode::Window;
    // The full argument vector, program path at index 0; modes read their own extra arguments.
    QStringList arguments;
    // --scan: 1 to 90.
    int days = 90;
    // --task: the index of the first "--task"; the task text is the argument after it.
    qsizetype taskIndex = -1;
    // --task and --do: "claude" or "codex".
    QString runner;
    // --do: the job identifier.
    QString jobID;
};

// A usage error: the one line to print before exiting with status 1.
struct UsageError
{
    QString text;
};

namespace Usage {
inline constexpr char scan[] = "Use --scan [--days 1...90]";
inline constexpr char task[] = "Usage: Corvick --task <text> [--runner claude|codex]";
inline constexpr char runner[] = "Runner must be claude or codex.";
} // namespace Usage

// What --help and -h print: the modes, one line each.
[[nodiscard]] QString helpText();

// Chooses the mode from the whole argument vector (program path included). Flags match whole
// arguments, case-sensitively, anywhere in the list; --help or -h anywhere (but as the task text)
// asks for the list of modes; otherwise the first flag of the fixed order wins. The task text is
// the argument after --task, and never the --runner flag.
[[nodiscard]] std::variant<CommandRequest, UsageError> parseCommandLine(const QStringList &arguments);

} // namespace Corvick
