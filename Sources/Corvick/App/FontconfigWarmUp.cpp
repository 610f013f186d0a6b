#include "Corvick/App/FontconfigWarmUp.hpp"

#include <QFontDatabase>
#include <QMetaObject>
#include <QStringList>

#include <fontconfig/fontconfig.h>

namespace Corvick {

std::jthread warmUpFontconfig()
{
    return std::jthread([] { FcInit(); });
}

std::jthread warmUpFontDatabase(std::jthread fontconfig, QObject *context, std::function<void()> then)
{
    return std::jthread([fontconfig = std::move(fontconfig), context, then = std::move(then)]() mutable {
        if (fontconfig.joinable())
            fontconfig.join();
        [[maybe_unused]] const QStringList families = QFontDatabase::families();
        QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
    });
}

} // namespace Corvick
