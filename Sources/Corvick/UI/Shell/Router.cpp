// Publishing deep links and recording opened jobs as seen.
#include "Corvick/UI/Shell/Router.hpp"

#include "CorvickCore/ScreenPorts/ShellActions.hpp"

#include <QTimer>

namespace Corvick {

void Router::setPendingLink(std::optional<DeepLink> link)
{
    m_pending = std::move(link);
    Q_EMIT pendingLinkChanged();
}

void Router::open(std::optional<DeepLink> link, ShellActions &actions, Origin origin)
{
    setPendingLink(link);
    if (link && link->kind == DeepLink::Kind::loop && origin == Origin::owner)
        actions.markSeen(link->id);
    Q_EMIT showRequested();
}

void Router::clearLater(const DeepLink &link)
{
    QTimer::singleShot(0, this, [this, link] {
        if (m_pending && *m_pending == link)
            setPendingLink(std::nullopt);
    });
}

} // namespace Corvick
