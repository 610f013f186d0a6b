// Publishing deep links and recording opened jobs as seen.
#include "Corvick/UI/Shell/Router.hpp"

#include "CorvickCore/Alerts/JobStoreActions.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QTimer>

namespace Corvick {

void Router::setPendingLink(std::optional<DeepLink> link)
{
    m_pending = std::move(link);
    Q_EMIT pendingLinkChanged();
}

void Router::open(std::optional<DeepLink> link, Store &store, Origin origin)
{
    setPendingLink(link);
    if (link && link->kind == DeepLink::Kind::loop && origin == Origin::owner) {
        if (const auto position = store.index(link->id)) {
            // One job's record changes, as the engine's own "seen" changes it: the save then writes
            // that row alone.
            JobStoreActions::markSeen(store, *position);
            store.save();
        }
    }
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
