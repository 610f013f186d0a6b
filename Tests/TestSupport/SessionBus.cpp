// The private bus daemon and keyring daemon as child processes of the test.
#include "TestSupport/SessionBus.hpp"

#include "TestSupport/TestSupport.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QSignalSpy>

namespace CorvickTest {

namespace {
// Applies separately to the keyring's process start and to its claim of the bus name, so a failing
// startKeyring can take about 40 s.
constexpr int startTimeoutMs = 20000;
} // namespace

SessionBus::SessionBus()
{
    // Our own configuration: the machine's session configuration would make every installed
    // service (a keyring among them) start on demand, and a test must decide what runs.
    const QString config = m_dir.path() + QStringLiteral("/session.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n") < 0) {
        m_problem = QStringLiteral("could not write the bus configuration");
        return;
    }
    // Closing flushes the text to disk before the daemon reads it.
    file.close();
    m_bus.setProgram(QStringLiteral("dbus-daemon"));
    // Without forking, the daemon stays the direct child held in m_bus, which the destructor
    // stops. It prints the address it listens on to standard output.
    m_bus.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    m_address = startDaemon(m_bus, m_problem);
    if (m_address.isEmpty())
        return;
    // Changes the environment of the whole test process, and child processes inherit it. Qt opens
    // its shared session connection once, on first use, so this object must be built before
    // anything calls sessionBus().
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

SessionBus::~SessionBus()
{
    // The keyring is a client of the bus, so it stops first.
    stopDaemon(m_keyring);
    stopDaemon(m_bus);
}

bool SessionBus::startKeyring()
{
    if (!running())
        return false;
    const QString service = QStringLiteral("org.freedesktop.secrets");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_problem = QStringLiteral("no connection to the private bus: ") + bus.lastError().message();
        return false;
    }
    // Watching begins before the daemon starts, so its registration cannot slip by.
    QDBusServiceWatcher watcher(service, bus, QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    // These directories keep the keyring's files inside the test's own directory, away from the
    // user's real keyring.
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    m_keyring.setProcessEnvironment(environment);
    m_keyring.setProgram(QStringLiteral("gnome-keyring-daemon"));
    m_keyring.setArguments(
        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    m_keyring.start();
    if (!m_keyring.waitForStarted(startTimeoutMs)) {
        m_problem = QStringLiteral("gnome-keyring-daemon did not start: ") + m_keyring.errorString();
        return false;
    }
    // The login keyring's password, read from standard input by --unlock.
    m_keyring.write("test\n");
    // Gives the daemon the end of its input, after which no more of the password can follow.
    m_keyring.closeWriteChannel();
    // The wait only notices a registration that arrives while it runs, so a name that is already
    // taken is asked for first.
    if (!bus.interface()->isServiceRegistered(service) && !registered.wait(startTimeoutMs)) {
        m_problem = QStringLiteral("the keyring never took org.freedesktop.secrets: ") +
                    QString::fromUtf8(m_keyring.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace CorvickTest
