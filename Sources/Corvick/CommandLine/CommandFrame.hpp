// The frame every command mode shares: what a mode receives, how it prints, and how the process
// ends after its last line.
#pragma once

#include "Corvick/CommandLine/CommandLine.hpp"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace Corvick {

class Store;

// What a running command mode works with. It outlives the mode's task: the entry keeps it until
// the process ends, and tests keep it until the task has finished.
class CommandContext : public QObject
{
    Q_OBJECT
public:
    using Printer = std::function<void(const QString &)>;

    // `printer` receives each message; the entry's printer writes standard output.
    explicit CommandContext(CommandRequest request, Printer printer, QObject *parent = nullptr);
    ~CommandContext() override;

    /// @brief The parsed arguments of this run.
    [[nodiscard]] const CommandRequest &request() const { return m_request; }
    // Prints one message followed by a line end (a message holding line ends breaks there).
    void print(const QString &message) const;

    // Opens the data folder the way every command mode does: CORVICK_HOME, else ~/.corvick, under
    // the single-instance lock (a folder held elsewhere gives a read-only store with its reason).
    // From then on Qt's own messages go to the folder's log. Opens once; later calls return the
    // same store. A folder the store refuses as not the owner's own throws its sentence, so the
    // mode ends with status 1. `home` replaces the environment's choice (tests).
    Store &openStore(const std::optional<QString> &home = std::nullopt);
    // Prints the store's read-only reason, or `whenNoReason` without one, and returns true when
    // the store is read-only; returns false and prints nothing otherwise.
    bool refuseReadOnly(const Store &store, const QString &whenNoReason) const;

    /// @brief True once the interrupt arrived (only the history scan listens for it).
    [[nodiscard]] bool isCancelled() const { return m_cancelled; }
    // Like isCancelled, but first reads an interrupt that arrived while the event loop was not
    // turning (the loop delivers it only on its next turn, after work that resumes first).
    [[nodiscard]] bool interruptArrived();
    // How interruptArrived reads a waiting interrupt (the entry's interrupt watcher).
    void setInterruptReader(std::function<void()> reader) { m_interruptReader = std::move(reader); }
    // Marks the run as cancelled and tells the mode.
    void requestCancel();

Q_SIGNALS:
    void cancelRequested();

private:
    CommandRequest m_request;
    Printer m_printer;
    std::unique_ptr<Store> m_store;
    bool m_cancelled = false;
    std::function<void()> m_interruptReader;
};

// One command mode: it prints through the context and returns the process's exit status
// (0 success, 1 refusal or error, 130 an interrupted scan).
using CommandFunction = QCoro::Task<int> (*)(CommandContext &);

// The modes, one function each, each in its own file (CommandScan.cpp, CommandRetriage.cpp…).
QCoro::Task<int> runScanCommand(CommandContext &context);
QCoro::Task<int> runIndexVaultCommand(CommandContext &context);
QCoro::Task<int> runDemoSeedCommand(CommandContext &context);
QCoro::Task<int> runPerfCommand(CommandContext &context);
QCoro::Task<int> runRetriageCommand(CommandContext &context);
QCoro::Task<int> runOnceCommand(CommandContext &context);
QCoro::Task<int> runTaskCommand(CommandContext &context);
QCoro::Task<int> runDoCommand(CommandContext &context);

// The function of a command mode; nullptr for the window.
[[nodiscard]] CommandFunction commandFunction(CommandMode mode);

// Runs a mode to its exit status. An error escaping the mode is printed as its description
// (a core error's sentence) and gives status 1.
QCoro::Task<int> runCommand(CommandContext &context, CommandFunction function);

// Writes one message and a line end to standard output and flushes at once: on a pipe stdout is
// fully buffered, and a reader waits on each line. A closed pipe (EPIPE) is ignored.
void printLine(const QString &message);

// Ends the process with `status` right after flushing standard output. _exit skips the static
// destructors, among them the thread pools' that would wait for running background work.
[[noreturn]] void finishProcess(int status);

// Routes Qt's own messages, which would go to standard error, to the folder's log (the command
// modes' and the window's). Until a sink is set they are kept (the latest few hundred) and handed
// over when it is. Our own debug lines, which only a logging rule turns on, also go to standard
// error as they happen.
void installCommandMessageHandler();
void setCommandLogSink(std::function<void(const QString &)> sink);

} // namespace Corvick
