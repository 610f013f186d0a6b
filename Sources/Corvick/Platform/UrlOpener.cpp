// The desktop's URL handling behind the UrlOpener interface.
#include "Corvick/Platform/UrlOpener.hpp"

#include <QDesktopServices>
#include <QGuiApplication>

namespace Corvick {

bool DesktopUrlOpener::open(const QUrl &url)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace Corvick
