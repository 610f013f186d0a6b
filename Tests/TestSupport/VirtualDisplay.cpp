/*
 * Runs an Xvfb server for as long as the object lives and turns the display number it prints into
 * a name: "99" becomes ":99".
 */
#include "VirtualDisplay.hpp"

#include "TestSupport/TestSupport.hpp"

namespace CorvickTest {

VirtualDisplay::VirtualDisplay()
{
    // -displayfd: the server picks a free display and writes its number there once it listens.
    m_server.setProgram(QStringLiteral("Xvfb"));
    // Descriptor 1 is standard output, where startDaemon() reads its line.
    m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1920x1200x24")});
    const QString line = startDaemon(m_server, m_problem);
    if (line.isEmpty())
        return;
    bool number = false;
    const int display = line.toInt(&number);
    if (!number) {
        m_problem = QStringLiteral("Xvfb printed no display number: ") + line;
        // m_name stays empty, so running() is false, while the destructor still stops the server.
        return;
    }
    m_name = QStringLiteral(":") + QString::number(display);
}

VirtualDisplay::~VirtualDisplay()
{
    stopDaemon(m_server);
}

} // namespace CorvickTest
