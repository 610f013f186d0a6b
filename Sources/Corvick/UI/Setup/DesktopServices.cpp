// The desktop services of the setup screens.
#include "Corvick/UI/Setup/DesktopServices.hpp"

#include "CorvickCore/Support/OffMain.hpp"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

namespace Corvick::Setup {

DesktopServices::DesktopServices(std::function<void()> relaunch)
    : m_relaunch(std::move(relaunch))
{
}

void DesktopServices::reveal(const QString &path)
{
    const QUrl item = QUrl::fromLocalFile(path);
    QDBusInterface manager(QStringLiteral("org.freedesktop.FileManager1"),
                           QStringLiteral("/org/freedesktop/FileManager1"),
                           QStringLiteral("org.freedesktop.FileManager1"), QDBusConnection::sessionBus());
    if (manager.isValid()) {
        manager.setTimeout(2000);
        const QDBusMessage reply = manager.call(QStringLiteral("ShowItems"), QStringList{item.toString()}, QString());
        if (reply.type() == QDBusMessage::ReplyMessage)
            return;
    }
    // No file manager service: open the folder itself.
    const QFileInfo info(path);
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? path : info.path()));
}

void DesktopServices::openFile(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DesktopServices::openUrl(const QUrl &url)
{
    if (url.scheme() != QLatin1String("https"))
        return false;
    return QDesktopServices::openUrl(url);
}

void DesktopServices::copy(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void DesktopServices::relaunch()
{
    if (m_relaunch)
        m_relaunch();
}

QCoro::Task<std::optional<bool>> DesktopServices::notificationsOn()
{
    auto asking = offMain([] {
        QDBusInterface server(QStringLiteral("org.freedesktop.Notifications"),
                              QStringLiteral("/org/freedesktop/Notifications"),
                              QStringLiteral("org.freedesktop.Notifications"), QDBusConnection::sessionBus());
        server.setTimeout(2000);
        const QDBusMessage reply = server.call(QStringLiteral("GetServerInformation"));
        return reply.type() == QDBusMessage::ReplyMessage;
    });
    const bool answered = co_await std::move(asking);
    co_return std::optional<bool>(answered);
}

} // namespace Corvick::Setup
