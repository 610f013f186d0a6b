// The frame every command mode shares.
#include "Corvick/CommandLine/CommandFrame.hpp"

#include "Foundation/Text.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string_view>

namespace Corvick {

CommandContext::CommandContext(CommandRequest request, Printer printer, QObject *parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_printer(std::move(printer))
{
}

CommandContext::~CommandContext()
{
    // The log sink points into the store: take it away before the store goes.
    if (m_store)
        setCommandLogSink({});
}

void CommandContext::print(const QString &message) const
{
    m_printer(message);
}

Store &CommandContext::openStore(const std::optional<QString> &home)
{
    if (!m_store) {
        m_store = std::make_unique<Store>(home);
        // Store::log opens, appends and closes on each call, so any thread may use it.
        const Store *store = m_store.get();
        setCommandLogSink([store](const QString &line) { store->log(line); });
        // Settings that are not in effect are said before the mode's own work; a check says it
        // with its errors, and a scan refuses to start without them, naming the file itself.
        if (!m_store->folderRefused() && m_request.mode != CommandMode::Once && m_request.mode != CommandMode::Scan) {
            (void)m_store->config();
            if (const std::optional<QString> problem = m_store->configProblem())
                print(*problem);
        }
    }
    // A folder that is not the owner's own ends every mode before it starts.
    if (m_store->folderRefused())
        throw CorvickError(m_store->readOnlyReason().value_or(QString()));
    return *m_store;
}

bool CommandContext::refuseReadOnly(const Store &store, const QString &whenNoReason) const
{
    if (!store.readOnly())
        return false;
    print(store.readOnlyReason().value_or(whenNoReason));
    return true;
}

bool CommandContext::interruptArrived()
{
    if (!m_cancelled && m_interruptReader)
        m_interruptReader();
    return m_cancelled;
}

void CommandContext::requestCancel()
{
    m_cancelled = true;
    Q_EMIT cancelRequested();
}

CommandFunction commandFunction(CommandMode mode)
{
    switch (mode) {
    case CommandMode::Scan:
        return &runScanCommand;
    case CommandMode::IndexVault:
        return &runIndexVaultCommand;
    case CommandMode::DemoSeed:
        return &runDemoSeedCommand;
    case CommandMode::Perf:
        return &runPerfCommand;
    case CommandMode::Retriage:
        return &runRetriageCommand;
    case CommandMode::Once:
        return &runOnceCommand;
    case CommandMode::Task:
        return &runTaskCommand;
    case CommandMode::Do:
        return &runDoCommand;
    case CommandMode::Window:
    case CommandMode::Help:
        break;
    }
    return nullptr;
}

QCoro::Task<int> runCommand(CommandContext &context, CommandFunction function)
{
    try {
        co_return co_await function(context);
    } catch (const Error &error) {
        context.print(error.message());
    } catch (const std::exception &error) {
        context.print(QString::fromUtf8(error.what()));
    }
    co_return 1;
}

void printLine(const QString &message)
{
    // Outside text (names, messages, a tool's output) reaches the terminal with its control
    // characters visible: none may retitle the window, clear the screen or move the cursor.
    const QByteArray bytes = Foundation::Text::visibleControls(message, Foundation::Text::Lines::keep).toUtf8() + '\n';
    // With SIGPIPE ignored a closed reader shows as a failed write; the exit status stays the mode's.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void finishProcess(int status)
{
    std::fflush(stdout);
    std::_Exit(status);
}

namespace {

struct MessageRoute
{
    QMutex mutex;
    std::function<void(const QString &)> sink;
    std::deque<QString> pending;
};

MessageRoute &messageRoute()
{
    static MessageRoute route;
    return route;
}

constexpr size_t maxPendingMessages = 256;

// A debug line of ours is there only because a logging rule asked for it: whoever set the rule is
// watching the terminal, so it is shown there as it happens, as well as kept in the log.
bool tracedToTerminal(QtMsgType type, const QMessageLogContext &context)
{
    return type == QtDebugMsg && context.category && std::string_view(context.category).starts_with("corvick.");
}

void routeMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = qFormatLogMessage(type, context, message);
    MessageRoute &route = messageRoute();
    QMutexLocker lock(&route.mutex);
    if (tracedToTerminal(type, context)) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    }
    if (route.sink) {
        route.sink(line);
        return;
    }
    route.pending.push_back(line);
    if (route.pending.size() > maxPendingMessages)
        route.pending.pop_front();
}

} // namespace

void installCommandMessageHandler()
{
    qInstallMessageHandler(&routeMessage);
}

void setCommandLogSink(std::function<void(const QString &)> sink)
{
    MessageRoute &route = messageRoute();
    QMutexLocker lock(&route.mutex);
    route.sink = std::move(sink);
    if (!route.sink)
        return;
    for (const QString &line : route.pending)
        route.sink(line);
    route.pending.clear();
}

} // namespace Corvick
