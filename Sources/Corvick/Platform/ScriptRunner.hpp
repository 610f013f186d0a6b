// Running one AppleScript: the interface the Messages and Mail senders use, and its form here,
// the `osascript` tool run as a child process where one is installed.
#pragma once

#include <QString>

#include <optional>

namespace Corvick {

// How one script ended.
struct ScriptResult
{
    enum class Kind {
        // The script ran to its end.
        completed,
        // The script ran and reported an error; `errorMessage` is its message when it gave one.
        failed,
        // Stopped by the time limit or a signal: whatever it was doing may have happened.
        interrupted,
        // Nothing ran: there is no script runner here, or it could not be started.
        notRun,
    };

    Kind kind = Kind::completed;
    std::optional<QString> errorMessage;
    // What the script returned, as the runner printed it, without the final line feed.
    QString output;
    // The runner's whole error output, trimmed: the error information when no message was found.
    QString errorOutput;
};

class ScriptRunner
{
public:
    virtual ~ScriptRunner() = default;
    // Whether scripts can run on this computer at all.
    [[nodiscard]] virtual bool available() const = 0;
    // Runs `source` to its end, blocking the calling thread.
    [[nodiscard]] virtual ScriptResult run(const QString &source) const = 0;
};

// `osascript -` found on PATH at each call, the script on its standard input (never an argument,
// never a shell), stopped with its whole process group after the time limit.
class OsaScriptRunner : public ScriptRunner
{
public:
    static constexpr double kTimeLimit = 120;

    explicit OsaScriptRunner(double timeLimit = kTimeLimit)
        : m_timeLimit(timeLimit)
    {
    }

    [[nodiscard]] bool available() const override;
    [[nodiscard]] ScriptResult run(const QString &source) const override;

    // The message of osascript's "…: execution error: <message> (<number>)" line: the text between
    // "execution error: " and the last " ("; none in any other error output.
    [[nodiscard]] static std::optional<QString> executionErrorMessage(const QString &errorOutput);

private:
    double m_timeLimit;
};

} // namespace Corvick
