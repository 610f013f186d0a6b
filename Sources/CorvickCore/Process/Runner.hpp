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

    struct Output
    {
        QByteArray standardOutput;
        QByteArray errorOutput;
        int status = 0;
    };
    struct StreamOutput
    {
        QByteArray errorOutput;
        int status = 0;
    };

    Runner() = default;
    explicit Runner(Grace grace)
        : m_grace(grace)
    {
    }

    // Both block the calling thread until the child has ended and its output is read. An absent
    // executable throws CorvickError "CLI not found. Set its path in config.json."; a refused
    // launch throws LaunchError. A time-out is not an error: the status of the stopped child is
    // returned (15 after the stop, 9 after the kill), as is any non-zero exit status.
    Output run(const std::optional<QString> &executable, const QStringList &args, const QString &stdinText,
               const QString &cwd, double timeout, const StartHook &onStart = {}) const;
    StreamOutput stream(const std::optional<QString> &executable, const QStringList &args, const QString &stdinText,
                        const QString &cwd, double timeout, const LineHandler &onLine,
                        const StartHook &onStart = {}) const;
    // The sentence of the error an absent executable throws.
    [[nodiscard]] static QString notFoundSentence();

    // The user's home folder: $HOME, else the password database's entry for this user.
    [[nodiscard]] static QString homeFolder();
    // The PATH a child gets: the executable's folder as given, its folder with links resolved, then
    // the usual install folders under and outside the home folder.
    [[nodiscard]] static QString childPath(const QString &executable, const QString &home);
    // This process's environment with PATH and HOME replaced.
    [[nodiscard]] static QStringList childEnvironment(const QString &executable);

private:
    std::shared_ptr<ChildProcess> start(const std::optional<QString> &executable, const QStringList &args,
                                        const QString &cwd) const;
    int pump(ChildProcess &child, const QByteArray &input, double timeout,
             const std::function<void(const QByteArray &)> &onOutput, QByteArray &errorOutput) const;

    Grace m_grace{};
};

} // namespace Corvick
