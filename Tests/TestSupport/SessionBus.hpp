// A private D-Bus session bus for one test process, and a Secret Service on it, so tests of the
// keyring and of notifications talk to real daemons without touching the machine's own bus.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace CorvickTest {

class SessionBus
{
public:
    // Starts `dbus-daemon --session` and points DBUS_SESSION_BUS_ADDRESS at it. Call it before
    // anything in the process connects to the session bus: the connection is made once.
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    [[nodiscard]] bool running() const { return !m_address.isEmpty(); }
    [[nodiscard]] const QString &address() const { return m_address; }
    // Why the bus or the keyring did not start, for the test's failure message.
    [[nodiscard]] const QString &problem() const { return m_problem; }

    // Starts an unlocked gnome-keyring-daemon serving org.freedesktop.secrets on this bus, with its
    // keyrings in a temporary folder, and returns once the name is on the bus.
    [[nodiscard]] bool startKeyring();

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
    QString m_problem;
};

} // namespace CorvickTest
