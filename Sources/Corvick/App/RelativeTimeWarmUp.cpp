#include "Corvick/App/RelativeTimeWarmUp.hpp"

#include "Corvick/UI/Shell/SidebarModel.hpp"

#include <QDateTime>

namespace Corvick {

std::jthread warmUpRelativeTime()
{
    // The sidebar's own sync line, for a source checked a few minutes ago: the formatter it makes
    // is the one the window's first frame makes again.
    return std::jthread([] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        SourceFreshness checked;
        checked.id = QStringLiteral("mail");
        checked.lastSuccessAt = now.addSecs(-5 * 60);
        [[maybe_unused]] const QString line = SidebarModel::syncLine({checked}, now);
    });
}

} // namespace Corvick
