// Listens for logind's sleep signal; the one with `false` means the computer has just woken.
#include "Corvick/Platform/LogindWakeSource.hpp"
#include "CorvickCore/Platform/PlatformLog.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace Corvick {

LogindWakeSource::LogindWakeSource(QObject *parent)
    : QObject(parent)
{
}

bool LogindWakeSource::watch(QObject *context, std::function<void()> onWake)
{
    if (!m_connected) {
        QDBusConnection bus = QDBusConnection::systemBus();
        const QString service = QStringLiteral("org.freedesktop.login1");
        if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value()) {
            qCInfo(platformLog) << "no logind on the system bus; checks after a wake from sleep wait for the next poll";
            return false;
        }
        m_connected = bus.connect(service, QStringLiteral("/org/freedesktop/login1"),
                                  QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                  this, SLOT(prepareForSleep(bool)));
        if (!m_connected) {
            qCInfo(platformLog) << "could not watch logind's sleep signal; checks after a wake wait for the next poll";
            return false;
        }
    }
    m_watchers.append({context, std::move(onWake)});
    return true;
}

void LogindWakeSource::prepareForSleep(bool sleeping)
{
    if (sleeping)
        return;
    m_watchers.removeIf([](const Watcher &watcher) { return watcher.context.isNull(); });
    const QList<Watcher> watchers = m_watchers;
    for (const Watcher &watcher : watchers) {
        if (watcher.context)
            watcher.onWake();
    }
}

} // namespace Corvick
