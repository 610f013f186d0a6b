// An X display of the test's own (Xvfb), so the program can run on the X11 platform as on a
// desktop without a graphics driver.
#pragma once

#include <QProcess>
#include <QString>

namespace CorvickTest {

class VirtualDisplay
{
public:
    // Starts Xvfb on a free display and returns once it takes connections.
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    [[nodiscard]] bool running() const { return !m_name.isEmpty(); }
    // The display's name for DISPLAY (":N").
    [[nodiscard]] const QString &name() const { return m_name; }
    // Why the display did not start, for the test's failure message.
    [[nodiscard]] const QString &problem() const { return m_problem; }

private:
    QProcess m_server;
    QString m_name;
    QString m_problem;
};

} // namespace CorvickTest
