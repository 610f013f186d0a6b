// SIGTERM through a socket pair and the main event loop.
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
    std::signal(SIGTERM, onTerminate);
}

} // namespace Corvick
