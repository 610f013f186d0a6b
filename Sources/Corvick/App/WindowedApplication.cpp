// The windowed face of the program: one store, one engine, the main window, the tray item and
// the hand-off from later launches.
#include "Corvick/App/FontconfigWarmUp.hpp"
#include "Corvick/App/ProgramEntry.hpp"
#include "Corvick/App/WindowLaunch.hpp"
#include "Corvick/Platform/HeapWarmUp.hpp"
#include "Corvick/Platform/Relaunch.hpp"

#include <QApplication>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Corvick_KitPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Corvick_VoicePlugin)

namespace Corvick {

int runWindowedApplication(int &argc, char **argv)
{
    // The main thread's first megabytes of heap page in on a thread of their own.
    std::jthread heap = warmUpHeap();
    // Fontconfig sets up while the application object connects to the display.
    std::jthread fontconfig = warmUpFontconfig();
    QApplication app(argc, argv);
    bool relaunch = false;
    int status = 0;
    {
        WindowLaunch launch(app, relaunch, std::move(fontconfig));
        status = launch.run();
    }
    // The store and the single-instance server are gone: the new copy finds the folder free.
    if (relaunch)
        Relaunch::run(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1), {}, {});
    return status;
}

} // namespace Corvick
