// Opens an https address in the owner's default browser; any other scheme is refused.
#pragma once

#include <QUrl>

namespace Corvick {

// True when the desktop accepted the address.
bool openInBrowser(const QUrl &url);

} // namespace Corvick
