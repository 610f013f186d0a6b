// org.kde.StatusNotifierWatcher as far as a tray item uses it, served from the test process on a
// private session bus: the desktop's tray, with which an item registers. It says a tray (a host)
// is there and records each registration.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace CorvickTest {

class FakeTrayWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)

public:
    // The items registered so far, as each named itself.
    QStringList items;
    // Called as an item registers, before the call is answered.
    std::function<void(const QString &item)> onRegistered;

    FakeTrayWatcher() = default;
    FakeTrayWatcher(const FakeTrayWatcher &) = delete;
    FakeTrayWatcher &operator=(const FakeTrayWatcher &) = delete;
    ~FakeTrayWatcher() override { stop(); }

    // Registers the watcher on the bus at `address` under its own connection `name`.
    [[nodiscard]] bool serve(const QString &address, const QString &name);
    void stop();

    [[nodiscard]] bool hostRegistered() const { return true; }
    [[nodiscard]] int protocolVersion() const { return 0; }
    [[nodiscard]] QStringList registeredItems() const { return items; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &item);
    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierItemUnregistered(const QString &item);
    void StatusNotifierHostRegistered();

private:
    std::optional<QDBusConnection> m_bus;
    QString m_name;
};

} // namespace CorvickTest
