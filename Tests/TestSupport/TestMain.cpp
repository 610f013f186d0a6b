// The main of every test binary: a Qt application object, the C numeric locale, and SIGPIPE
// ignored so that a child that exits unread cannot kill the test.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    // gtest_discover_tests runs the binary outside CTest's environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
