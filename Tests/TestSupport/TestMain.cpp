// The main of every test binary: a Qt application object (a GUI one for screen tests), the C numeric locale,
// SIGPIPE ignored so that a child that exits unread cannot kill the test, and a login shell that finds nothing.
#include <QCoreApplication>
#ifdef CORVICK_TEST_GUI
#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>
Q_IMPORT_QML_PLUGIN(Corvick_KitPlugin)
#endif
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    // gtest_discover_tests runs the binary outside CTest's environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A tool looked for nowhere else is asked of the owner's login shell ($SHELL -lic), which would
    // run this machine's profiles (dozens of processes, and whatever they find) in the test and in
    // every corvick it starts. The tests that cover that lookup name their own shell.
    qputenv("SHELL", "/bin/false");
    ::testing::InitGoogleTest(&argc, argv);
#ifdef CORVICK_TEST_GUI
    // Screen tests: a GUI application on the offscreen platform with the software renderer.
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    // The names the application's user settings are kept under (scripts/screens writes there).
    QCoreApplication::setOrganizationName(QStringLiteral("Corvick"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvick"));
#else
    QCoreApplication app(argc, argv);
#endif
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
