// The relaunch.
#include "Corvick/Platform/Relaunch.hpp"

#include "CorvickCore/Support/Log.hpp"

#include <QProcess>

namespace Corvick::Relaunch {

CORVICK_LOGGING_CATEGORY(relaunchLog, "corvick.relaunch")

namespace {
}

bool run(const QString &program, const QStringList &arguments, const std::function<void()> &release,
         const std::function<void()> &quit)
{
    if (release)
        release();
    const bool started = QProcess::startDetached(program, arguments);
    if (!started)
        qCWarning(relaunchLog) << "Couldn't start a new Corvick:" << program;
    if (quit)
        quit();
    return started;
}

} // namespace Corvick::Relaunch
