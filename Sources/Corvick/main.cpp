// Program entry of corvick.
#include <QCoreApplication>

#include <clocale>
#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::fputs("The Corvick window is not available yet.\n", stdout);
    return 1;
}
