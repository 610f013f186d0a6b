/*
 * Plays the desktop's tray watcher on a test's bus: serve exports the object and then claims its
 * name, and stop drops the handle before closing the named connection.
 */
#include "FakeTrayWatcher.hpp"

namespace CorvickTest {

bool FakeTrayWatcher::serve(const QString &address, const QString &name)
{
    m_name = name;
    m_bus = QDBusConnection::connectToBus(address, name);
    return m_bus->isConnected() &&
           m_bus->registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                 QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                     QDBusConnection::ExportAllSignals) &&
           m_bus->registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

void FakeTrayWatcher::stop()
{
    if (!m_bus)
        return;
    m_bus.reset();
    QDBusConnection::disconnectFromBus(m_name);
}

void FakeTrayWatcher::RegisterStatusNotifierItem(const QString &item)
{
    // The item is listed before the callback and the signal, so a listener reacting to either
    // finds it in items.
    items.append(item);
    if (onRegistered)
        onRegistered(item);
    Q_EMIT StatusNotifierItemRegistered(item);
}

} // namespace CorvickTest
