// The program entry.
#include "Corvick/App/ProgramEntry.hpp"

#include "Corvick/App/DisplayProbe.hpp"

#include "Corvick/CommandLine/CommandFrame.hpp"
#include "Corvick/CommandLine/CommandLine.hpp"
#include "Corvick/Platform/InterruptWatcher.hpp"
#include "CorvickCore/Process/Termination.hpp"

#include <QCoreApplication>

#include <clocale>
#include <csignal>

namespace Corvick {

namespace {

// The arguments as the process got them. Copied before any application object exists, because
// Qt strips its own options (-platform, -qmljsdebugger) from argv.
QStringList copyArguments(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

QCoro::Task<void> driveCommand(CommandContext &context, CommandFunction function)
{
    const int status = co_await runCommand(context, function);
    finishProcess(status);
}

} // namespace

int runProgram(int argc, char **argv)
{
    // A write to a closed pipe must fail with EPIPE, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Before the application object or any thread: threads inherit the mask.
    blockInterrupt();
    // A run's private files and its child go with the process when it is told to stop.
    Termination::install();

    const QStringList arguments = copyArguments(argc, argv);
    auto parsed = parseCommandLine(arguments);
    if (const auto *usage = std::get_if<UsageError>(&parsed)) {
        printLine(usage->text);
        finishProcess(1);
    }
    CommandRequest request = std::get<CommandRequest>(std::move(parsed));
    if (request.mode == CommandMode::Help) {
        printLine(helpText());
        finishProcess(0);
    }
    // Only the history scan reads the interrupt; everywhere else it ends the process as usual.
    if (request.mode != CommandMode::Scan)
        unblockInterrupt();
    if (request.mode == CommandMode::Window) {
        if (!DisplayProbe::available(DisplayProbe::Environment::current(), DisplayProbe::Probes::system())) {
            printLine(QStringLiteral(
                "The window needs a display: start Corvick in a desktop session, or use a command such as --once."));
            finishProcess(1);
        }
        return runWindowedApplication(argc, argv);
    }

    installCommandMessageHandler();
    QCoreApplication app(argc, argv);
    // QCoreApplication adopts the environment's locale; numbers printed as text must not.
    std::setlocale(LC_NUMERIC, "C");

    CommandContext context(std::move(request), &printLine);
    InterruptWatcher *watcher = nullptr;
    if (context.request().mode == CommandMode::Scan) {
        watcher = new InterruptWatcher(&context);
        QObject::connect(watcher, &InterruptWatcher::interrupted, &context, &CommandContext::requestCancel);
        context.setInterruptReader([watcher] { watcher->drain(); });
    }
    // The task ends the process itself; the loop serves it until then.
    QCoro::Task<void> task = driveCommand(context, commandFunction(context.request().mode));
    app.exec();
    finishProcess(1);
}

} // namespace Corvick
