#include "VirtualDisplay.hpp"

namespace CorvickTest {

namespace {
constexpr int displayStartMs = 20000;
} // namespace

VirtualDisplay::VirtualDisplay()
{
    // -displayfd: the server picks a free display and writes its number there once it listens.
    m_server.setProgram(QStringLiteral("Xvfb"));
    m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1920x1200x24")});
    m_server.start();
    if (!m_server.waitForStarted(displayStartMs)) {
        m_problem = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    while (!m_server.canReadLine()) {
        if (!m_server.waitForReadyRead(displayStartMs)) {
            m_problem =
                QStringLiteral("Xvfb printed no display: ") + QString::fromUtf8(m_server.readAllStandardError());
            return;
        }
    }
    bool number = false;
    const int display = QString::fromUtf8(m_server.readLine()).trimmed().toInt(&number);
    if (!number) {
        m_problem = QStringLiteral("Xvfb printed no display number");
        return;
    }
    m_name = QStringLiteral(":") + QString::number(display);
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

} // namespace CorvickTest
