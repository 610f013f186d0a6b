#include "Corvick/OAuthLoopback/BrowserOpener.hpp"

#include <QDesktopServices>

namespace Corvick {

bool openInBrowser(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace Corvick
