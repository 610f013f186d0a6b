// Runs one outside command-line tool to its end: a text on its standard input, its output whole or
// line by line, its error output, a time limit that stops the whole process group.
#pragma once

#include "CorvickCore/Process/ChildProcess.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace Corvick {

// A tool that gave no usable answer before its time limit stopped it: the owner reads that it timed
// out, not the number of the signal that stopped it, and a caller may spare the calls after it.
class RunTimedOut : public CorvickError
{
public:
    using CorvickError::CorvickError;
};

class Runner
{
public:
    // How long a stopped child gets before it is killed, and how long output may stay open after
    // the kill (a process that left the group with setsid can still hold the pipes).
    struct Grace
    {
        double kill = 5.0;
        double drain = 1.0;
    };

    // Receives the started child before the time limit is armed; it may keep it and stop it from
    // another thread at any time.
    using StartHook = std::function<void(const std::shared_ptr<ChildProcess> &)>;
    // Receives one non-empty output line at a time, on the calling thread, in output order.
    using LineHandler = std::function<void(const QString &line)>;

    // What a run keeps of a child's output: `run` the first `output` bytes of standard output,
    // `stream` unfinished lines up to `output` bytes, both the last `errorOutput` bytes of error
    // output. A child that writes more is not stopped; the rest is dropped and the result says so.
    struct Limits
    {
        qsizetype output = 64LL * 1024 * 1024;
        qsizetype errorOutput = 64LL * 1024;
    };

    struct Output
    {
        QByteArray standardOutput;
        QByteArray errorOutput;
        int status = 0;
        bool timedOut = false;  // the time limit stopped it
        bool outputCut = false; // standard output passed its limit
    };
    struct StreamOutput
    {
        QByteArray errorOutput;
        int status = 0;
        bool timedOut = false;  // the time limit stopped it
        bool outputCut = false; // a line passed the output limit and was dropped
    };

    Runner() = default;
    explicit Runner(Grace grace)
        : m_grace(grace)
    {
    }
    Runner(Grace grace, Limits limits)
        : m_grace(grace)
        , m_limits(limits)
    {
    }

    // Both block the calling thread until the child has ended and its output is read. An absent
    // executable throws CorvickError "CLI not found. Set its path in config.json.", one that
    // another user can change CorvickError with `refusal`'s sentence; a refused launch throws
    // LaunchError. A time-out is not an error: the status of the stopped child is
    // returned (15 after the stop, 9 after the kill), as is any non-zero exit status.
    Output run(const std::optional<QString> &executable, const QStringList &args, const QString &stdinText,
               const QString &cwd, double timeout, const StartHook &onStart = {}) const;
    StreamOutput stream(const std::optional<QString> &executable, const QStringList &args, const QString &stdinText,
                        const QString &cwd, double timeout, const LineHandler &onLine,
                        const StartHook &onStart = {}) const;
    // Throws why `tool` gave no usable answer, as one sentence naming it: RunTimedOut when its time
    // limit stopped it, that its output was cut when it passed the limit, else "<tool> exited
    // <status>: " and what it said, its control characters made visible.
    [[noreturn]] void noAnswer(const QString &tool, int status, bool timedOut, bool outputCut, double timeout,
                               const QString &said) const;
    [[nodiscard]] const Limits &limits() const { return m_limits; }
    // The sentence of the error an absent executable throws.
    [[nodiscard]] static QString notFoundSentence();

    // The user's home folder: $HOME, else the password database's entry for this user.
    [[nodiscard]] static QString homeFolder();
    // The PATH a child gets: the executable's folder as given, its folder with links resolved, then
    // the usual install folders under and outside the home folder; a folder that another user can
    // change (or reach through a link of theirs) is left out.
    [[nodiscard]] static QString childPath(const QString &executable, const QString &home);
    // Why `executable` is not run: a link on its way that another user owns, or a folder on its way
    // or the file itself that another user owns or can write (root aside); one sentence naming it.
    [[nodiscard]] static std::optional<QString> refusal(const QString &executable);
    // This process's environment with PATH and HOME replaced.
    [[nodiscard]] static QStringList childEnvironment(const QString &executable);

private:
    std::shared_ptr<ChildProcess> start(const std::optional<QString> &executable, const QStringList &args,
                                        const QString &cwd) const;
    struct Pumped
    {
        int status = 0;
        bool timedOut = false;
    };
    Pumped pump(ChildProcess &child, const QByteArray &input, double timeout,
                const std::function<void(const QByteArray &)> &onOutput, QByteArray &errorOutput) const;

    Grace m_grace{};
    Limits m_limits{};
};

} // namespace Corvick
