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

// Whether the owner set a path (one that is not blank): then it is the only one tried.
[[nodiscard]] bool isSet(const std::optional<QString> &configured);

// The executable of `name`, or nothing when it is found nowhere. A path the owner set is the
// answer when it is an executable file and nothing otherwise: no other is looked for. Never
// throws; blocks while it probes files and, at most once a minute per tool, while the login shell
// answers.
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
// configured (an owner who never installed the tool has nothing to fix in config.json); the path
// set in config.json and why it can't be run when one was.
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

// `path` for a run: throws ToolMissing with `missingSentence` when the tool is found nowhere.
[[nodiscard]] std::optional<QString> forRun(const QString &name, const std::optional<QString> &configured,
                                            const QString &home, const ShellLookup &shell = {});

} // namespace AgentBinaries

// Asks the owner's login shell where a tool is ("$SHELL -lic 'command -v NAME'") and remembers
// every answer, found or not, for a minute. A shell whose profile another user could change is not
// asked.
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
    // Whether another user could change what a login shell started in `home` runs: the home folder
    // itself (a link of theirs on the way, their folder, one they can write) or a profile file in
    // it (or in ZDOTDIR, or the file ENV names). Such a shell is never asked.
    [[nodiscard]] static bool othersCanChangeProfile(const QString &home);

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
