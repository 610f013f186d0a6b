// Runs an agent tool ("claude" or "codex") once, non-interactively and read-only, with a prompt and
// a JSON schema; streams an agent run's progress as run events and returns the object it answered.
#pragma once

#include "CorvickCore/Agent/AgentBinaries.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/Run.hpp"
#include "CorvickCore/Process/RunFiles.hpp"
#include "CorvickCore/Process/Runner.hpp"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Corvick {

class Harness
{
public:
    // How claude is asked. `run`: an agent run, its progress streamed as events. The other two are
    // one reply, not streamed (`--output-format json`), for calls that need no agent run's events:
    // `sealed` (no tools, no tool servers, no settings files; the system prompt, when given, in a
    // private file of `cwd` removed after the run) and `granted` (only `allowedTools`, used without
    // asking). Codex always runs as an agent run.
    enum class Mode { run, sealed, granted };

    struct Request
    {
        QString runner; // exactly "codex" selects codex; anything else claude
        Mode mode = Mode::run;
        QString prompt; // the child's standard input
        QString schema; // a JSON Schema document, passed on as opaque text
        // The child's working folder: an agent run creates it when missing; a reply's caller makes it.
        QString cwd;
        QStringList readDirs; // agent runs only
        QStringList allowedTools;
        QStringList blockedTools; // win over allowedTools; agent runs only
        std::optional<QString> model;
        bool noTools = false;                // claude agent runs only: no built-in tools and no tool servers
        std::optional<QString> systemPrompt; // sealed calls only
        double timeout = 900;
        // Receives the tool's child once started, so a caller can stop it early (StoppableChild).
        Runner::StartHook onStart;
    };

    // Called on the calling thread, in output order, never after run() returned. A handler that
    // touches main-thread state must hop there itself (onMainThread).
    using OnEvent = std::function<void(const RunEvent &)>;

    // Where tools are looked for and how children are stopped; the defaults are the real ones.
    struct Setup
    {
        QString home = Runner::homeFolder();
        AgentBinaries::ShellLookup shell; // empty: the login shell
        Runner runner;
    };

    Harness() = default;
    explicit Harness(Setup setup)
        : m_setup(std::move(setup))
    {
    }

    // The one way to ask a model: runs the tool once for `request` and gives back its structured
    // answer, the object the schema asked for; the caller reads its own fields from it. Blocks until
    // the tool has ended: a caller on the main thread runs it through offMain. Throws CorvickError
    // with one sentence naming the tool (no answer, or claude's own error), Json::JsonError when
    // codex's answer is not one JSON object, LaunchError when the tool cannot start, or a
    // file-system CorvickError for the run's private files.
    [[nodiscard]] QJsonObject run(const Request &request, const Config &config, const OnEvent &onEvent = {}) const;

    // `onEvent` handed each event on the main thread through its event queue, for a run() on
    // another thread: all of them arrive before a result awaited there, none once `context` (a
    // main-thread object) is gone. The run's thread touches no main-thread state.
    [[nodiscard]] static OnEvent onMainThread(QPointer<QObject> context, OnEvent onEvent);

    // Nine optional codex features switched off, as "-c" pairs.
    [[nodiscard]] static const QStringList &codexLockdown();
    // The tool servers codex has configured, checked to be safe inside a configuration key.
    [[nodiscard]] QStringList codexServers(const std::optional<QString> &executable) const;
    // The one JSON document in codex's final message, unwrapped from a code fence or prose.
    [[nodiscard]] static std::optional<QByteArray> unfence(const QByteArray &bytes);

private:
    [[nodiscard]] QJsonObject claude(const Request &request, const Config &config, const OnEvent &onEvent) const;
    [[nodiscard]] QJsonObject reply(const Request &request, const Config &config) const;
    [[nodiscard]] QJsonObject codex(const Request &request, const Config &config, const OnEvent &onEvent) const;

    Setup m_setup;
};

namespace HarnessDetail {
// Hands one event to `onEvent`, stamped now and cut to 2000 characters.
void emitEvent(const Harness::OnEvent &onEvent, const QString &kind, const QString &text);
// The last `bytes` bytes of a child's error output as text, its control characters made visible; a
// cut character becomes U+FFFD.
[[nodiscard]] QString tail(const QByteArray &errorOutput, qsizetype bytes);
// The line as a JSON object, or nothing for any other line.
[[nodiscard]] std::optional<QJsonObject> objectLine(const QString &line);
// The member as text when it is one.
[[nodiscard]] std::optional<QString> text(const QJsonObject &object, const QString &key);
// The member as a whole number when it is one, else 0.
[[nodiscard]] qint64 integerOrZero(const QJsonObject &object, const QString &key);
// One output line of each tool: its events go to `onEvent`; a "result" line is kept in `result`,
// a failure message in `lastError`. Any other line is ignored.
void claudeLine(const QString &line, const Harness::OnEvent &onEvent, std::optional<QJsonObject> &result);
// The answer in claude's reply (its result line, or the one document of a call that is not
// streamed): `structured_output` when the reply is no error and that is an object. Throws
// CorvickError "claude: " with the reply's own result text otherwise; the exit status decides
// nothing.
[[nodiscard]] QJsonObject structuredOutput(const QJsonObject &reply);
void codexLine(const QString &line, const Harness::OnEvent &onEvent, std::optional<QString> &lastError);

} // namespace HarnessDetail

} // namespace Corvick
