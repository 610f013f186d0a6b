// The stop signals through a socket pair and the main event loop.
#include "Corvick/Platform/QuitOnTerminate.hpp"

#include "CorvickCore/Process/Termination.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace Corvick {

namespace {

int termPipe[2] = {-1, -1};

void onTerminate(int)
{
    Termination::cleanUp();
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(termPipe[1], &byte, 1);
}

} // namespace

void quitOnTerminate(QObject *context)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, termPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(termPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    // A closed terminal (SIGHUP) and Ctrl+\ (SIGQUIT) end the window as SIGTERM does; Ctrl+C keeps
    // the program-wide handler, which cleans up and ends the process at once.
    struct sigaction action
    {
    };
    action.sa_handler = &onTerminate;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGQUIT})
        ::sigaction(signal, &action, nullptr);
}

} // namespace Corvick
