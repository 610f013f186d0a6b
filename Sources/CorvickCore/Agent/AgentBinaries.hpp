// Finding the executable of an agent command-line tool ("claude", "codex"): the configured path,
// the usual install folders, nvm's node versions, this process's PATH and last the login shell.
#pragma once

#include "CorvickCore/Process/Runner.hpp"
#include "CorvickCore/Support/Clock.hpp"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace Corvick {

namespace AgentBinaries {

// Takes the place of the login-shell lookup: a tool name in, a path or nothing out.
using ShellLookup = std::function<std::optional<QString>(const QString &name)>;

// The executable of `name`, or nothing when it is found nowhere. Never throws; blocks while it
// probes files and, at most once a minute per tool, while the login shell answers.
[[nodiscard]] std::optional<QString> path(const QString &name, const std::optional<QString> &configured,
                                          const QString &home, const ShellLookup &shell = {});

// The folders searched in order: seven fixed ones, nvm's node versions newest first, then the
// absolute entries of `searchPath` (this process's PATH).
[[nodiscard]] QStringList folders(const QString &home, const QString &searchPath);

// A regular file the current user may execute.
[[nodiscard]] bool isExecutableFile(const QString &path);

// Compares runs of decimal digits by value and everything else by character value.
[[nodiscard]] int compareNumeric(const QString &a, const QString &b);

// What the owner reads when `name` is found nowhere: how to install it when no path was
// configured (an owner who never installed the tool has nothing to fix in config.json), the
// runner's sentence about config.json when a configured path leads nowhere.
[[nodiscard]] QString missingSentence(const QString &name, const std::optional<QString> &configured);

// A run that could not start because its tool is found nowhere; `message()` is the sentence the
// owner reads wherever a missing tool is reported (`missingSentence`).
class ToolMissing : public CorvickError
{
public:
    explicit ToolMissing(const QString &sentence = Runner::notFoundSentence())
        : CorvickError(sentence)
    {
    }
};

// `path` for a run: throws ToolMissing with the install sentence when nothing is configured and
// the tool is found nowhere; absent only for a configured path that leads nowhere, which the
// runner reports.
[[nodiscard]] std::optional<QString> forRun(const QString &name, const std::optional<QString> &configured,
                                            const QString &home, const ShellLookup &shell = {});

} // namespace AgentBinaries

// Asks the owner's login shell where a tool is ("$SHELL -lic 'command -v NAME'") and remembers
// every answer, found or not, for a minute.
class LoginShell
{
public:
    // `shell` absent: $SHELL at each lookup (see defaultShell()).
    LoginShell(std::optional<QString> shell, QString home, const Clock &clock = Clock::system(), Runner runner = {},
               double timeout = 3.0);

    [[nodiscard]] std::optional<QString> lookup(const QString &name);

    // The process-wide instance behind AgentBinaries::path.
    [[nodiscard]] static LoginShell &shared();
    // $SHELL; when it is unset, "/bin/zsh" where it exists, else "/bin/sh".
    [[nodiscard]] static QString defaultShell();

private:
    [[nodiscard]] std::optional<QString> ask(const QString &name) const;

    std::optional<QString> m_shell;
    QString m_home;
    const Clock &m_clock;
    Runner m_runner;
    double m_timeout;
    std::mutex m_mutex; // guards the cache only, never the shell run
    QHash<QString, std::pair<std::optional<QString>, QDateTime>> m_cache;
};

} // namespace Corvick
