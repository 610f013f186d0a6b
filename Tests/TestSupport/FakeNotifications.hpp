// org.freedesktop.Notifications as far as the program uses it, served from the test process on a
// private session bus: it records every Notify and CloseNotification and can send the owner's
// answers (ActionInvoked, NotificationClosed) as the desktop would.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace CorvickTest {

struct NotifyCall
{
    QString app;
    uint replaces = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    uint number = 0; // the number the server answered with
};

class FakeNotifications : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    enum class Mode { answer, fail, silent };
    Mode mode = Mode::answer;
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    QList<NotifyCall> calls;
    QList<uint> closed;
    uint next = 0;
    // Called with a notice's number before Notify answers: what it sends reaches the bus ahead of
    // the reply.
    std::function<void(uint number)> beforeReply;

    FakeNotifications() = default;
    FakeNotifications(const FakeNotifications &) = delete;
    FakeNotifications &operator=(const FakeNotifications &) = delete;
    // Leaves the bus: a test that ends early must not leave its named connection behind for the
    // next one (the name would hand back this connection, to a bus that is gone).
    ~FakeNotifications() override { stop(); }

    // Registers the service on the bus at `address` under its own connection `name`.
    [[nodiscard]] bool serve(const QString &address, const QString &name);
    // Leaves the bus.
    void stop();
    // Sends one of the service's signals, as the desktop does when the owner answers.
    [[nodiscard]] bool emitSignal(const QString &signal, const QVariantList &arguments);
    // The latest notice whose summary starts with `prefix`.
    [[nodiscard]] std::optional<NotifyCall> latest(const QString &prefix) const;

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout);
    void CloseNotification(uint id) { closed.append(id); }

private:
    std::optional<QDBusConnection> m_bus;
    QString m_name;
};

} // namespace CorvickTest
