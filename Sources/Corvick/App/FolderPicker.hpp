// The desktop's folder chooser, shown without blocking the window's event loop.
#pragma once

#include <QString>

#include <functional>

namespace Corvick {

// Opens a folder chooser over the application's windows; `chosen` gets the folder the owner picks
// and is never called when the owner cancels.
void pickFolder(std::function<void(const QString &)> chosen);

} // namespace Corvick
