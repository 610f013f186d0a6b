/*
 * Plays a desktop notification service on a test's bus: serve claims the name, Notify records each
 * call and answers as mode says, and emitSignal sends back what a user would cause. Signals go out
 * only while the connection made by serve is held, which stop ends.
 */
#include "FakeNotifications.hpp"

#include <QDBusError>
#include <QDBusMessage>

namespace CorvickTest {

namespace {
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString service = QStringLiteral("org.freedesktop.Notifications");
} // namespace

bool FakeNotifications::serve(const QString &address, const QString &name)
{
    m_name = name;
    m_bus = QDBusConnection::connectToBus(address, name);
    // The object is exported before the name is claimed, so a client that sees the name appear can
    // already call it.
    return m_bus->isConnected() && m_bus->registerObject(objectPath, this, QDBusConnection::ExportAllSlots) &&
           m_bus->registerService(service);
}

void FakeNotifications::stop()
{
    if (!m_bus)
        return;
    // Our own handle goes first, because Qt closes a named connection only when its last reference
    // is gone.
    m_bus.reset();
    QDBusConnection::disconnectFromBus(m_name);
}

bool FakeNotifications::emitSignal(const QString &signal, const QVariantList &arguments)
{
    // The service name doubles as the interface name here.
    QDBusMessage message = QDBusMessage::createSignal(objectPath, service, signal);
    message.setArguments(arguments);
    return m_bus && m_bus->send(message);
}

std::optional<NotifyCall> FakeNotifications::latest(const QString &prefix) const
{
    for (auto it = calls.crbegin(); it != calls.crend(); ++it)
        if (it->summary.startsWith(prefix))
            return *it;
    return std::nullopt;
}

uint FakeNotifications::Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                               const QString &body, const QStringList &actions, const QVariantMap &hints, int)
{
    // A replacement keeps its number: new, replace 1, new gives 1, 1, 2.
    const uint number = replaces != 0 ? replaces : ++next;
    calls.append({app, replaces, icon, summary, body, actions, hints, number});
    if (beforeReply)
        beforeReply(number);
    // Once an error reply is sent, Qt ignores the slot's return value.
    if (mode == Mode::fail)
        sendErrorReply(QDBusError::Failed, QStringLiteral("no room"));
    if (mode == Mode::silent)
        setDelayedReply(true); // never answered
    return number;
}

} // namespace CorvickTest
